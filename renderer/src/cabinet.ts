// The cloud cabinet as the page shows it: saved IPA files from
// "model:ipaPackages" and "ipaSaved" events, and the upload's progress from
// the state key "ipaTransfer".

import type { PendingSettlements } from './model-state';

export interface SavedPackage {
  id: string;
  name: string;
  version: string | null;
  size: number | null;
  /** Seconds since 1970, when the server gives a date. */
  createdAt: number | null;
  /** Price of one fetch in roubles, when the server gives it. */
  price: number | null;
}

/** Whether path is where the model puts package id fetched for the phone ("saved-<id>.ipa"). */
export function fetchedFor(id: string, path: string | null): boolean {
  if (!path) return false;
  const name = path.split(/[\\/]/).pop() ?? '';
  return name === `saved-${id}.ipa`;
}

export type TransferStage = 'hashing' | 'uploading' | 'finishing';

export interface IpaTransfer {
  stage: TransferStage;
  percent: number;
}

type Raw = Record<string, unknown>;

function isObject(v: unknown): v is Raw {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}
function text(v: unknown): string | null {
  return typeof v === 'string' && v.trim() !== '' ? v.trim() : null;
}
function count(v: unknown): number | null {
  return typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : null;
}

/** One saved package, or null when it has no usable id. */
export function packageOf(raw: unknown): SavedPackage | null {
  if (!isObject(raw)) return null;
  const id = text(raw.id);
  if (!id) return null;
  return {
    id,
    name: text(raw.name) ?? text(raw.bundle_id) ?? text(raw.file_name) ?? 'Приложение',
    version: text(raw.version),
    size: count(raw.size),
    createdAt: count(raw.created_at),
    price: count(raw.price),
  };
}

/** The list reply {"packages": [...]}; anything else is an empty list. */
export function packagesOf(reply: unknown): SavedPackage[] {
  if (!isObject(reply) || !Array.isArray(reply.packages)) return [];
  const out: SavedPackage[] = [];
  for (const raw of reply.packages) {
    const p = packageOf(raw);
    if (p) out.push(p);
  }
  return out;
}

/** The list after an "ipaSaved" event: the package replaces its row or joins the end. */
export function withSaved(list: SavedPackage[] | null, raw: unknown): SavedPackage[] | null {
  const saved = packageOf(raw);
  if (!saved || list === null) return list;
  const i = list.findIndex((p) => p.id === saved.id);
  return i < 0 ? [...list, saved] : list.map((p, j) => (j === i ? saved : p));
}

export function transferOf(raw: unknown): IpaTransfer | null {
  if (!isObject(raw)) return null;
  const stage = raw.stage;
  if (stage !== 'hashing' && stage !== 'uploading' && stage !== 'finishing') return null;
  const percent = typeof raw.percent === 'number' && Number.isFinite(raw.percent) ? Math.min(100, Math.max(0, Math.round(raw.percent))) : 0;
  return { stage, percent };
}

/** What the app card says while the file goes to the cabinet. */
export function transferLabel(t: IpaTransfer): string {
  if (t.stage === 'hashing') return 'Готовим файл к отправке…';
  if (t.stage === 'finishing') return 'Сервер проверяет файл…';
  return `Отправляем в кабинет… ${t.percent} %`;
}

const day = new Intl.DateTimeFormat('ru-RU', { day: '2-digit', month: '2-digit', year: 'numeric' });

export function formatSavedDate(seconds: number): string {
  return day.format(new Date(seconds * 1000));
}

const LATER_REFUND = 'Деньги вернутся на баланс автоматически, когда сервер Zezaduv58 ответит.';

/**
 * A failed fetch's message as it reads now: the promise of a later refund is
 * dropped once no cabinet fetch waits for the server any more (the status
 * line then says what came of it), so the card never promises what is done.
 */
export function fetchFailureText(failure: string, pending: PendingSettlements | null | undefined): string {
  if (!failure.includes(LATER_REFUND)) return failure;
  const fetchWaits = pending != null && (pending.kinds === undefined || pending.kinds.includes('ipa_fetch'));
  if (fetchWaits) return failure;
  return failure.replace(LATER_REFUND, '').replace(/\s+/g, ' ').trim();
}
