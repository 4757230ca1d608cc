import { describe, expect, it } from 'vitest';
import { isOfflineMessage } from './StatusBar';

describe('isOfflineMessage', () => {
  it.each([
    ['Нет связи с сервером Zezaduv58. Проверьте подключение к интернету.', true],
    ['Нет связи с сервером Zezaduv58. Продолжаем ждать подтверждения…', true],
    ['Недостаточно средств на балансе. Пополните баланс.', false],
    ['Не удалось установить приложение на iPhone.', false],
  ])('%s', (message, offline) => expect(isOfflineMessage(message)).toBe(offline));
});
