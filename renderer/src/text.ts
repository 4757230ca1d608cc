// Small text helpers for what the page shows.

const CYRILLIC = /[А-Яа-яЁё]/;

/** The text when it is a non-empty Russian string, otherwise the fallback. */
export function russianOr(value: unknown, fallback: string): string {
  if (typeof value === 'string') {
    const t = value.trim();
    if (CYRILLIC.test(t)) return t;
  }
  return fallback;
}

/** First field of obj that holds a non-empty string. */
export function firstString(obj: unknown, ...keys: string[]): string | null {
  if (obj === null || typeof obj !== 'object') return null;
  const r = obj as Record<string, unknown>;
  for (const k of keys) {
    const v = r[k];
    if (typeof v === 'string' && v.trim() !== '') return v.trim();
    if (typeof v === 'number' && Number.isFinite(v)) return String(v);
  }
  return null;
}

/** A balance as the server gave it (number or numeric text), or null. */
export function toAmount(value: unknown): number | null {
  if (typeof value === 'number' && Number.isFinite(value)) return value;
  if (typeof value === 'string' && value.trim() !== '') {
    const n = Number(value.trim().replace(',', '.'));
    if (Number.isFinite(n)) return n;
  }
  return null;
}

const rub = new Intl.NumberFormat('ru-RU', { maximumFractionDigits: 2 });

export function formatRub(amount: number): string {
  return `${rub.format(amount)}\u00a0₽`;
}

/** Russian plural: forms for 1, 2-4 and 5+ ("устройство", "устройства", "устройств"). */
export function plural(n: number, one: string, few: string, many: string): string {
  const m10 = n % 10;
  const m100 = n % 100;
  if (m10 === 1 && m100 !== 11) return one;
  if (m10 >= 2 && m10 <= 4 && (m100 < 12 || m100 > 14)) return few;
  return many;
}

const UNITS = ['КБ', 'МБ', 'ГБ'];

/** A byte count the way the application writes it in the log: 999 байт, 1,5 КБ, 250 МБ. */
export function formatBytes(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return '0 байт';
  if (bytes < 1000) return `${Math.round(bytes)} байт`;
  let value = bytes;
  let unit = -1;
  while (value >= 1000 && unit < UNITS.length - 1) {
    value /= 1000;
    unit++;
  }
  const shown = value >= 100 ? Math.round(value).toString() : value.toFixed(1).replace('.', ',');
  return `${shown}\u00a0${UNITS[unit]}`;
}

/** Seconds as a clock: 0:07, 2:05, 1:02:03. */
export function formatElapsed(seconds: number): string {
  const s = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const ss = String(s % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${ss}` : `${m}:${ss}`;
}
