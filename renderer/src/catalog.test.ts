import { describe, expect, it } from 'vitest';
import { catalogEntriesOf, filterCatalog, installCatalogArgs, installedCatalogArgs, installedKeysOf } from './catalog';

const reply = {
  price: 50,
  items: [
    { key: 'telegram', title: 'Telegram', ids: ['686449807'], bundles: ['ph.telegra.Telegraph'], icon: 'http://127.0.0.1:1/static/icons/telegram.svg' },
    { key: 'vk', title: 'ВКонтакте', ids: ['564177498', 1570960519], bundles: [] },
    { key: 'telegram', title: 'Duplicate', ids: ['1'] },
    { key: 'noids', title: 'No ids', ids: [] },
    { key: 'yo', title: 'Ёлка', ids: ['2'], icon: 'javascript:alert(1)' },
    { title: 'no key', ids: ['3'] },
    'garbage',
  ],
};

describe('catalogEntriesOf', () => {
  it('keeps entries with a key and ids, each key once', () => {
    const entries = catalogEntriesOf(reply);
    expect(entries.map((e) => e.key)).toEqual(['telegram', 'vk', 'yo']);
    expect(entries[1].ids).toEqual(['564177498', '1570960519']);
    expect(entries[0].icon).toMatch(/telegram\.svg$/);
    expect(entries[2].icon).toBeNull();
    expect(catalogEntriesOf({ detail: 'oops' })).toEqual([]);
  });

  it('filters by title without case and with ё as е', () => {
    const entries = catalogEntriesOf(reply);
    expect(filterCatalog(entries, '  вкон ').map((e) => e.key)).toEqual(['vk']);
    expect(filterCatalog(entries, 'елк').map((e) => e.key)).toEqual(['yo']);
    expect(filterCatalog(entries, '')).toHaveLength(3);
    expect(filterCatalog(entries, 'нет такого')).toEqual([]);
  });

  it('builds the install and installed-check requests', () => {
    const [telegram] = catalogEntriesOf(reply);
    expect(installCatalogArgs(telegram)).toEqual({ key: 'telegram', title: 'Telegram', appStoreIDs: ['686449807'] });
    expect(installedCatalogArgs([telegram])).toEqual([{ key: 'telegram', bundles: ['ph.telegra.Telegraph'], ids: ['686449807'] }]);
    expect(installedKeysOf({ keys: ['vk', 3] })).toEqual(['vk']);
    expect(installedKeysOf({ busy: true })).toBeNull();
    expect(installedKeysOf({ error: 'list-failed' })).toBeNull();
  });
});
