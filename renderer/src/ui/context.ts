import { createContext } from 'preact';
import { useContext } from 'preact/hooks';
import type { SavedPackage } from '../cabinet';
import type { ModelState } from '../model-state';
import type { ServiceState } from '../service';
import type { ServiceController } from '../service-controller';
import type { Section } from './sections';

/** Which screen sent the last model command; its failures are shown there (background: nowhere). */
export type Origin = 'setup' | 'apple' | 'iphone' | 'install' | 'save' | 'cabinet' | 'log' | 'background' | 'carrier' | 'catalog';

export type CommandResult = { ok: true; data: unknown } | { ok: false; message: string; kind: string };

export interface Commands {
  /** Sends a model request; a failed reply is also kept under origin for its screen to show. */
  send(origin: Origin, channel: string, ...args: unknown[]): Promise<CommandResult>;
  pending(channel: string): boolean;
  error(origin: Origin): string | null;
  clearError(origin: Origin): void;
  /** The screen whose command ran last, to attach the activity line's failure to it. */
  lastOrigin: Origin | null;
  /** The latest failed reply of a screen's command (seq grows with each), for the status line. */
  lastFailure: { message: string; seq: number } | null;
}

export interface AppContextValue {
  model: ModelState;
  service: ServiceState;
  account: ServiceController;
  commands: Commands;
  /** Whether the first look for connected iPhones has answered. */
  devicesSearched: boolean;
  /** The saved IPA files once loaded (null before); "ipaSaved" events keep it current. */
  savedPackages: SavedPackage[] | null;
  setSavedPackages(list: SavedPackage[]): void;
  /** The cabinet file fetched for installing, already paid; null when none. */
  prepaidFile: string | null;
  setPrepaidFile(path: string | null): void;
  /** Whether this session installed the bundle on the phone. */
  installedHere(udid: string, bundleID: string): boolean;
  markInstalled(udid: string, bundleID: string, appName: string): void;
  /** The app this session installed last, while no other file has been downloaded since. */
  lastInstalled: { name: string; file: string | null } | null;
  openLog(): void;
  /** Opens a screen of the sidebar, as if the user chose it there. */
  openSection(section: Section): void;
}

export const AppContext = createContext<AppContextValue | null>(null);

export function useApp(): AppContextValue {
  const value = useContext(AppContext);
  if (!value) throw new Error('AppContext missing');
  return value;
}
