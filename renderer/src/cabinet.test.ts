import { describe, expect, it } from 'vitest';
import { fetchFailureText, fetchedFor, packageOf, packagesOf, transferLabel, transferOf, withSaved } from './cabinet';

const telegram = { id: 'a1', name: 'Telegram', version: '10.1', size: 153000000, created_at: 1797140616, file_name: 'Telegram_10.1.ipa' };

describe('saved packages', () => {
  it('reads the list and skips rows without an id', () => {
    const list = packagesOf({ packages: [telegram, { name: 'no id' }, 'junk', { id: 'b2', bundle_id: 'com.x', size: -1 }] });
    expect(list).toEqual([
      { id: 'a1', name: 'Telegram', version: '10.1', size: 153000000, createdAt: 1797140616, price: null },
      { id: 'b2', name: 'com.x', version: null, size: null, createdAt: null, price: null },
    ]);
    expect(packagesOf(null)).toEqual([]);
    expect(packagesOf({ packages: 'x' })).toEqual([]);
  });

  it('an ipaSaved package replaces its row or joins the end', () => {
    const list = packagesOf({ packages: [telegram] });
    const renamed = withSaved(list, { ...telegram, name: 'Telegram X' });
    expect(renamed?.map((p) => p.name)).toEqual(['Telegram X']);
    expect(withSaved(list, { id: 'c3', name: 'VK' })?.map((p) => p.id)).toEqual(['a1', 'c3']);
    expect(withSaved(list, null)).toBe(list);
    // Before the list is loaded the event waits for the load.
    expect(withSaved(null, telegram)).toBeNull();
    expect(packageOf({ ...telegram, price: 10 })?.price).toBe(10);
  });
});

describe('upload progress', () => {
  it('reads the stage and says it', () => {
    expect(transferOf(null)).toBeNull();
    expect(transferOf({ stage: 'other', percent: 5 })).toBeNull();
    expect(transferLabel(transferOf({ stage: 'hashing', percent: 0 })!)).toBe('Готовим файл к отправке…');
    expect(transferLabel(transferOf({ stage: 'uploading', percent: 42.4 })!)).toBe('Отправляем в кабинет… 42 %');
    expect(transferOf({ stage: 'uploading', percent: 140 })?.percent).toBe(100);
    expect(transferLabel(transferOf({ stage: 'finishing', percent: 100 })!)).toBe('Сервер проверяет файл…');
  });
});

describe('a fetch for the phone', () => {
  it('is this package only when the model put it where such a fetch goes', () => {
    expect(fetchedFor('a1b2', '/home/anna/.local/share/vuzur/Downloads/saved-a1b2.ipa')).toBe(true);
    expect(fetchedFor('a1b2', '/home/anna/.local/share/vuzur/Downloads/686449807.ipa')).toBe(false);
    expect(fetchedFor('a1b2', '/tmp/saved-a1b2c3.ipa')).toBe(false);
    expect(fetchedFor('a1b2', null)).toBe(false);
  });
});

describe('a failed fetch once its refund is settled', () => {
  const later = 'Файл не скачался: загрузка прервалась. Деньги вернутся на баланс автоматически, когда сервер Zezaduv58 ответит.';
  it.each([
    ['a fetch still waits', { count: 1, refundRub: 10, kinds: ['ipa_fetch' as const] }, later],
    ['the native side names no kinds', { count: 1, refundRub: 10 }, later],
    ['nothing waits any more', null, 'Файл не скачался: загрузка прервалась.'],
    ['only an install waits', { count: 1, refundRub: 50, kinds: ['install' as const] }, 'Файл не скачался: загрузка прервалась.'],
  ])('%s', (_name, pending, text) => {
    expect(fetchFailureText(later, pending)).toBe(text);
  });
  it('leaves any other failure alone', () => {
    expect(fetchFailureText('Недостаточно средств', null)).toBe('Недостаточно средств');
  });
});
