import { describe, expect, it } from 'vitest';
import { pendingSettlementsText } from './PendingSettlementsNote';

describe('pendingSettlementsText', () => {
  it.each([
    [{ count: 1, refundRub: 50 }, 'Возврат 50\u00a0₽ ожидает связи с сервером.'],
    [{ count: 2, refundRub: null }, 'Возврат за установку ожидает связи с сервером.'],
    [{ count: 1, refundRub: 0 }, 'Подтверждение установки ожидает связи с сервером.'],
  ])('%j reads as %s', (p, text) => {
    expect(pendingSettlementsText(p)).toBe(text);
  });
});
