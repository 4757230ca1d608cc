// The application's state record as the page reads it. Every "state" event
// carries the whole record; normalizeState turns whatever arrived into a
// fully typed value, keeping defaults for keys that are missing or malformed.

import { type IpaTransfer, transferOf } from './cabinet';
import initialState from './initial-state.json';

export type ActivityKind = 'idle' | 'working' | 'success' | 'failure';

export interface Activity {
  kind: ActivityKind;
  message: string;
}

export interface Device {
  id: string;
  name: string;
}

export interface AppleTools {
  itunes: boolean;
  appleDevices: boolean;
}

/** What the native side found about the Linux phone stack (usbmuxd). */
export interface PhoneStack {
  usbmuxd: 'running' | 'refusing' | 'absent' | 'unknown';
  untrusted: string[];
}

export interface ModelState {
  step: string;
  activity: Activity;
  toolsReady: boolean;
  isAuthenticated: boolean;
  appleUnreachable: boolean;
  needsTwoFactorCode: boolean;
  isSubmittingTwoFactorCode: boolean;
  accountEmail: string;
  isBusy: boolean;
  isDownloading: boolean;
  downloadStage: string;
  downloadedBytes: number;
  expectedDownloadBytes: number | null;
  downloadElapsedSeconds: number;
  downloadedIPA: string | null;
  downloadedIPAInfo: Record<string, unknown> | null;
  downloadedIdentifier: string | null;
  /** The version chosen instead of the newest, as far as its facts are known; null for the newest. */
  downloadedVersion: { id: string; displayVersion: string | null; releaseDate: string | null; latest: boolean } | null;
  devices: Device[];
  selectedDeviceID: string | null;
  deviceTools: boolean;
  /** The upload of the downloaded file to the cloud cabinet, while it runs. */
  ipaTransfer: IpaTransfer | null;
  downloadLog: string;
  showsDeveloperInvite: boolean;
  licenseRequired: boolean;
  appUnavailable: boolean;
  appUnavailableReason: string | null;
  installingCatalogKey: string | null;
  installedCatalogKeys: string[];
  catalogInstallStage: 'downloading' | 'installing' | null;
  goIosReady: boolean;
  isStartingTunnel: boolean;
  driverMissing: boolean;
  installingDriver: boolean;
  appleTools: AppleTools | null;
  fiveG: null;
  phoneStack: PhoneStack | null;
  /** Installs whose payment still waits for the server (the settlement journal); absent when none. */
  pendingSettlements?: PendingSettlements;
}

export type SettlementKind = 'install' | 'ipa_save' | 'ipa_fetch';

export interface PendingSettlements {
  count: number;
  /** Roubles to come back to the balance: 0 when only confirmations wait, null when a refund's amount is unknown. */
  refundRub: number | null;
  /** What waits: installs, cabinet saves, cabinet fetches (absent when the native side names none). */
  kinds?: SettlementKind[];
  /** Entries paid from another account: they wait until that account signs in again (absent when none). */
  otherAccount?: number;
}

// The record before the first "state" event; the page tests start from the
// same file.
export const initialModelState: ModelState = Object.freeze(initialState) as ModelState;

const ACTIVITY_KINDS: readonly ActivityKind[] = ['idle', 'working', 'success', 'failure'];

type Raw = Record<string, unknown>;

function versionOf(v: unknown): ModelState['downloadedVersion'] {
  if (!isObject(v) || typeof v.id !== 'string') return null;
  return {
    id: v.id,
    displayVersion: strOrNull(v, 'displayVersion'),
    releaseDate: strOrNull(v, 'releaseDate'),
    latest: v.latest === true,
  };
}

function isObject(v: unknown): v is Raw {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}
function bool(r: Raw, key: keyof ModelState): boolean {
  const v = r[key];
  return typeof v === 'boolean' ? v : (initialModelState[key] as boolean);
}
function str(r: Raw, key: keyof ModelState): string {
  const v = r[key];
  return typeof v === 'string' ? v : (initialModelState[key] as string);
}
function strOrNull(r: Raw, key: string): string | null {
  const v = r[key];
  return typeof v === 'string' ? v : null;
}
function num(r: Raw, key: string): number {
  const v = r[key];
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
}

function pendingOf(v: unknown): PendingSettlements | null {
  if (!isObject(v)) return null;
  const count = typeof v.count === 'number' && Number.isInteger(v.count) && v.count > 0 ? v.count : 0;
  if (count === 0) return null;
  const rub = v.refundRub;
  const p: PendingSettlements = {
    count,
    refundRub: typeof rub === 'number' && Number.isFinite(rub) && rub >= 0 ? rub : null,
  };
  const known: SettlementKind[] = ['install', 'ipa_save', 'ipa_fetch'];
  const kinds = Array.isArray(v.kinds) ? known.filter((k) => (v.kinds as unknown[]).includes(k)) : [];
  if (kinds.length > 0) p.kinds = kinds;
  const other = v.otherAccount;
  if (typeof other === 'number' && Number.isInteger(other) && other > 0) p.otherAccount = Math.min(other, count);
  return p;
}

function activityOf(v: unknown): Activity {
  if (!isObject(v)) return { kind: 'idle', message: '' };
  const kind = ACTIVITY_KINDS.includes(v.kind as ActivityKind) ? (v.kind as ActivityKind) : 'idle';
  return { kind, message: typeof v.message === 'string' ? v.message : '' };
}

const USBMUXD_STATES: readonly PhoneStack['usbmuxd'][] = ['running', 'refusing', 'absent', 'unknown'];

function phoneStackOf(v: unknown): PhoneStack | null {
  if (!isObject(v) || !USBMUXD_STATES.includes(v.usbmuxd as PhoneStack['usbmuxd'])) return null;
  const untrusted = Array.isArray(v.untrusted) ? v.untrusted.filter((u): u is string => typeof u === 'string') : [];
  return { usbmuxd: v.usbmuxd as PhoneStack['usbmuxd'], untrusted };
}

function devicesOf(v: unknown): Device[] {
  if (!Array.isArray(v)) return [];
  const out: Device[] = [];
  for (const d of v) {
    if (!isObject(d) || typeof d.id !== 'string' || d.id === '') continue;
    const name = typeof d.name === 'string' && d.name.trim() !== '' ? d.name : 'iPhone';
    out.push({ id: d.id, name });
  }
  return out;
}

export function normalizeState(raw: unknown): ModelState {
  const r: Raw = isObject(raw) ? raw : {};
  const expected = r.expectedDownloadBytes;
  const stage = r.catalogInstallStage;
  const tools = r.appleTools;
  const pending = pendingOf(r.pendingSettlements);
  return {
    step: str(r, 'step'),
    activity: activityOf(r.activity),
    toolsReady: bool(r, 'toolsReady'),
    isAuthenticated: bool(r, 'isAuthenticated'),
    appleUnreachable: bool(r, 'appleUnreachable'),
    needsTwoFactorCode: bool(r, 'needsTwoFactorCode'),
    isSubmittingTwoFactorCode: bool(r, 'isSubmittingTwoFactorCode'),
    accountEmail: str(r, 'accountEmail'),
    isBusy: bool(r, 'isBusy'),
    isDownloading: bool(r, 'isDownloading'),
    downloadStage: str(r, 'downloadStage'),
    downloadedBytes: num(r, 'downloadedBytes'),
    expectedDownloadBytes: typeof expected === 'number' && Number.isFinite(expected) ? expected : null,
    downloadElapsedSeconds: num(r, 'downloadElapsedSeconds'),
    downloadedIPA: strOrNull(r, 'downloadedIPA'),
    downloadedIPAInfo: isObject(r.downloadedIPAInfo) ? r.downloadedIPAInfo : null,
    downloadedIdentifier: strOrNull(r, 'downloadedIdentifier'),
    downloadedVersion: versionOf(r.downloadedVersion),
    devices: devicesOf(r.devices),
    selectedDeviceID: strOrNull(r, 'selectedDeviceID'),
    deviceTools: bool(r, 'deviceTools'),
    ipaTransfer: transferOf(r.ipaTransfer),
    downloadLog: str(r, 'downloadLog'),
    showsDeveloperInvite: bool(r, 'showsDeveloperInvite'),
    licenseRequired: bool(r, 'licenseRequired'),
    appUnavailable: bool(r, 'appUnavailable'),
    appUnavailableReason: strOrNull(r, 'appUnavailableReason'),
    installingCatalogKey: strOrNull(r, 'installingCatalogKey'),
    installedCatalogKeys: Array.isArray(r.installedCatalogKeys)
      ? r.installedCatalogKeys.filter((k): k is string => typeof k === 'string')
      : [],
    catalogInstallStage: stage === 'downloading' || stage === 'installing' ? stage : null,
    goIosReady: bool(r, 'goIosReady'),
    isStartingTunnel: bool(r, 'isStartingTunnel'),
    driverMissing: bool(r, 'driverMissing'),
    installingDriver: bool(r, 'installingDriver'),
    appleTools: isObject(tools)
      ? { itunes: tools.itunes === true, appleDevices: tools.appleDevices === true }
      : null,
    fiveG: null,
    phoneStack: phoneStackOf(r.phoneStack),
    ...(pending ? { pendingSettlements: pending } : {}),
  };
}

/** The device the user works with, when it is still connected. */
export function selectedDevice(s: ModelState): Device | null {
  return s.devices.find((d) => d.id === s.selectedDeviceID) ?? null;
}
