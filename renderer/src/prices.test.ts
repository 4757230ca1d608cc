import { describe, expect, it } from 'vitest';
import { costLabel, isInsufficientFunds, isShort, reinstallQuestion } from './prices';

describe('prices', () => {
  it('says the price and what stays on the balance', () => {
    expect(costLabel(50, 1250)).toBe('50\u00a0₽ · останется 1\u00a0200\u00a0₽');
    expect(costLabel(30, null)).toBe('30\u00a0₽');
    expect(costLabel(null, 1250)).toBeNull();
    // Never a negative balance after: what is missing instead.
    expect(costLabel(50, 20)).toBe('50\u00a0₽ · не хватает 30\u00a0₽');
    expect(costLabel(50, 50)).toBe('50\u00a0₽ · останется 0\u00a0₽');
  });
  it('knows a short balance only when both amounts are known', () => {
    expect(isShort(50, 20)).toBe(true);
    expect(isShort(50, 50)).toBe(false);
    expect(isShort(null, 20)).toBe(false);
    expect(isShort(50, null)).toBe(false);
  });
  it('recognises the server refusal for want of money', () => {
    expect(isInsufficientFunds('Недостаточно средств на балансе, чтобы сохранить файл. Пополните баланс.')).toBe(true);
    expect(isInsufficientFunds('Нет связи с сервером Zezaduv58.')).toBe(false);
    expect(isInsufficientFunds(null)).toBe(false);
  });
  it('asks before a repeat install with the real price', () => {
    expect(reinstallQuestion(50)).toBe('Приложение уже на iPhone. Установить ещё раз за 50\u00a0₽?');
    expect(reinstallQuestion(75)).toBe('Приложение уже на iPhone. Установить ещё раз за 75\u00a0₽?');
    expect(reinstallQuestion(null)).toBe('Приложение уже на iPhone. Установить ещё раз?');
  });
});
