// The downloaded package as the page shows it, read from "downloadedIPAInfo".
import type { ModelState } from './model-state';

export interface IpaInfo {
  name: string;
  bundleID: string | null;
  version: string | null;
  minimumIOS: string | null;
}

function text(v: unknown): string | null {
  return typeof v === 'string' && v.trim() !== '' ? v.trim() : null;
}

/** The downloaded app, or null when there is no package on disk. */
export function downloadedApp(s: ModelState): IpaInfo | null {
  if (!s.downloadedIPA) return null;
  const info = s.downloadedIPAInfo ?? {};
  const bundleID = text(info.bundleID);
  return {
    name: text(info.displayName) ?? bundleID ?? 'Приложение',
    bundleID,
    version: text(info.version),
    minimumIOS: text(info.minimumIOS),
  };
}
