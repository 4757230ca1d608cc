import { describe, expect, it } from 'vitest';
import { carrierItemsOf, fitsSim, phoneCarrierOf } from './carrier';

describe('phoneCarrierOf', () => {
  it('reads the SIM cards, the missing phone and an unreadable answer', () => {
    expect(phoneCarrierOf({ ok: false, reason: 'no-device' })).toEqual({ kind: 'noDevice' });
    expect(phoneCarrierOf({ ok: false, product_version: '', sims: [] })).toEqual({ kind: 'unreadable' });
    expect(phoneCarrierOf('garbage')).toEqual({ kind: 'unreadable' });
    expect(
      phoneCarrierOf({
        ok: true,
        product_type: 'iPhone14,2',
        product_version: '17.1',
        sims: [{ bundle: 'com.apple.MTS_ru', version: '47.0', mcc: '250', mnc: '01', slot: 'kOne' }, 'x', { mcc: '250', mnc: 20 }],
      }),
    ).toEqual({
      kind: 'read',
      productType: 'iPhone14,2',
      productVersion: '17.1',
      sims: [
        { bundle: 'com.apple.MTS_ru', version: '47.0', mcc: '250', mnc: '01', slot: 'kOne' },
        { bundle: null, version: null, mcc: '250', mnc: null, slot: null },
      ],
    });
  });
});

describe('carrierItemsOf and fitsSim', () => {
  const items = carrierItemsOf({
    items: [
      { id: 'a', bundle: 'com.apple.Beeline_ru', build: '50.0', name: 'Билайн', mccmnc: ['25099'] },
      { id: 'b', name: 'no bundle' },
      { id: 'c', bundle: 'com.apple.Tele2_ru', mccmnc: ['25020', 25012] },
    ],
  });

  it('keeps each item whole and skips those without a bundle', () => {
    expect(items.map((i) => i.bundle)).toEqual(['com.apple.Beeline_ru', 'com.apple.Tele2_ru']);
    expect(items[0].raw.id).toBe('a');
    expect(items[1].name).toBe('com.apple.Tele2_ru');
    expect(items[1].networks).toEqual(['25020']);
    expect(carrierItemsOf(null)).toEqual([]);
  });

  it('fits by the bundle or by the network of any SIM', () => {
    const sim = (bundle: string | null, mcc: string | null, mnc: string | null) => ({ bundle, version: null, mcc, mnc, slot: null });
    expect(fitsSim(items[0], [sim(null, '250', '01'), sim(null, '250', '99')])).toBe(true);
    expect(fitsSim(items[0], [sim('com.apple.Beeline_ru', null, null)])).toBe(true);
    expect(fitsSim(items[1], [sim(null, '250', '01')])).toBe(false);
    expect(fitsSim(items[1], [])).toBe(false);
  });
});
