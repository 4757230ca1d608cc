import { describe, expect, it } from 'vitest';
import { initialModelState, normalizeState, selectedDevice } from './model-state';

describe('normalizeState', () => {
  it('keeps a well-formed record as it is', () => {
    const record = {
      ...initialModelState,
      step: 'application',
      activity: { kind: 'success', message: 'Готово' },
      toolsReady: true,
      devices: [{ id: 'U1', name: 'iPhone Анны' }],
      selectedDeviceID: 'U1',
      expectedDownloadBytes: 1024,
      appleTools: { itunes: true, appleDevices: false },
      catalogInstallStage: 'installing',
      installedCatalogKeys: ['a'],
    };
    expect(normalizeState(record)).toEqual(record);
  });

  it('falls back to the defaults for missing or mistyped keys', () => {
    const s = normalizeState({
      step: 5,
      activity: { kind: 'exploded', message: 7 },
      deviceTools: 'no',
      downloadedBytes: 'many',
      expectedDownloadBytes: 'x',
      devices: [{ id: 'U1' }, { name: 'no id' }, 'junk', { id: '', name: 'empty id' }, { id: 'U2', name: '  ' }],
      installedCatalogKeys: ['a', 3, null],
      catalogInstallStage: 'flying',
      appleTools: [],
    });
    expect(s.step).toBe('setup');
    expect(s.activity).toEqual({ kind: 'idle', message: '' });
    expect(s.deviceTools).toBe(true);
    expect(s.downloadedBytes).toBe(0);
    expect(s.expectedDownloadBytes).toBeNull();
    expect(s.devices).toEqual([
      { id: 'U1', name: 'iPhone' },
      { id: 'U2', name: 'iPhone' },
    ]);
    expect(s.installedCatalogKeys).toEqual(['a']);
    expect(s.catalogInstallStage).toBeNull();
    expect(s.appleTools).toBeNull();
  });

  it.each([null, undefined, 'text', [1, 2], 42])('turns %p into the initial record', (raw) => {
    expect(normalizeState(raw)).toEqual(initialModelState);
  });

  it('selectedDevice is null when the selection is no longer connected', () => {
    const s = normalizeState({ devices: [{ id: 'U1', name: 'A' }], selectedDeviceID: 'U9' });
    expect(selectedDevice(s)).toBeNull();
    expect(selectedDevice({ ...s, selectedDeviceID: 'U1' })).toEqual({ id: 'U1', name: 'A' });
  });
});

describe('pending settlements', () => {
  it.each([
    [undefined, undefined],
    [null, undefined],
    [{ count: 0, refundRub: 50 }, undefined],
    [{ count: 'two' }, undefined],
    [{ count: 2, refundRub: 100 }, { count: 2, refundRub: 100 }],
    [{ count: 1 }, { count: 1, refundRub: null }],
    [{ count: 1, refundRub: -5 }, { count: 1, refundRub: null }],
    [{ count: 3, refundRub: 0 }, { count: 3, refundRub: 0 }],
    [
      { count: 2, refundRub: 10, kinds: ['ipa_fetch', 'other', 3], otherAccount: 0 },
      { count: 2, refundRub: 10, kinds: ['ipa_fetch'] },
    ],
    [
      { count: 2, refundRub: 60, kinds: ['install', 'ipa_save'], otherAccount: 5 },
      { count: 2, refundRub: 60, kinds: ['install', 'ipa_save'], otherAccount: 2 },
    ],
  ])('%j reads as %j', (raw, expected) => {
    expect(normalizeState({ pendingSettlements: raw }).pendingSettlements).toEqual(expected);
  });
});
