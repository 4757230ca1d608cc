import { describe, expect, it } from 'vitest';
import type { PendingSettlements } from '../model-state';
import { pendingSettlementsText } from './PendingSettlementsNote';

describe('pendingSettlementsText', () => {
  it.each<[PendingSettlements, string]>([
    [{ count: 1, refundRub: 50 }, 'Возврат 50\u00a0₽ ожидает связи с сервером.'],
    [{ count: 1, refundRub: 50, kinds: ['install'] }, 'Возврат 50\u00a0₽ за установку ожидает связи с сервером.'],
    [{ count: 2, refundRub: null }, 'Возврат за установку ожидает связи с сервером.'],
    [{ count: 1, refundRub: 0 }, 'Подтверждение установки ожидает связи с сервером.'],
    [
      { count: 1, refundRub: 10, kinds: ['ipa_fetch'] },
      'Возврат 10\u00a0₽ за скачивание из кабинета ожидает связи с сервером.',
    ],
    [{ count: 1, refundRub: 30, kinds: ['ipa_save'] }, 'Возврат 30\u00a0₽ за сохранение в кабинет ожидает связи с сервером.'],
    [{ count: 2, refundRub: 60, kinds: ['install', 'ipa_fetch'] }, 'Возврат 60\u00a0₽ ожидает связи с сервером.'],
    [
      { count: 1, refundRub: 50, kinds: ['install'], otherAccount: 1 },
      'Возврат ждёт входа в тот аккаунт Zezaduv58, с которого платили.',
    ],
    [
      { count: 2, refundRub: 60, kinds: ['install'], otherAccount: 1 },
      'Возврат 60\u00a0₽ за установку ожидает связи с сервером; часть ждёт входа в аккаунт, с которого платили.',
    ],
  ])('%j reads as %s', (p, text) => {
    expect(pendingSettlementsText(p)).toBe(text);
  });
});
