// The service's catalog as the page reads it ("backend:catalog"), and the
// request shapes of "model:installCatalog" and "model:installedCatalog".

export interface CatalogEntry {
  key: string;
  title: string;
  ids: string[];
  bundles: string[];
  icon: string | null;
}

type Raw = Record<string, unknown>;

function isObject(v: unknown): v is Raw {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}
function strings(v: unknown): string[] {
  if (!Array.isArray(v)) return [];
  return v.map((x) => (typeof x === 'number' && Number.isInteger(x) ? String(x) : x)).filter((x): x is string => typeof x === 'string' && x.trim() !== '');
}

/** Entries with a key and at least one id, each key once, in the service's order. */
export function catalogEntriesOf(reply: unknown): CatalogEntry[] {
  const list = Array.isArray(reply) ? reply : isObject(reply) && Array.isArray(reply.items) ? reply.items : [];
  const seen = new Set<string>();
  const out: CatalogEntry[] = [];
  for (const e of list) {
    if (!isObject(e) || typeof e.key !== 'string' || e.key === '' || seen.has(e.key)) continue;
    const ids = strings(e.ids ?? e.appStoreIDs);
    if (ids.length === 0) continue;
    seen.add(e.key);
    const title = typeof e.title === 'string' && e.title.trim() !== '' ? e.title.trim() : e.key;
    const icon = typeof e.icon === 'string' && /^https?:\/\//.test(e.icon) ? e.icon : null;
    out.push({ key: e.key, title, ids, bundles: strings(e.bundles), icon });
  }
  return out;
}

/** Entries whose title holds the search text, case and "ё" aside. */
export function filterCatalog(entries: CatalogEntry[], query: string): CatalogEntry[] {
  const fold = (s: string) => s.toLocaleLowerCase('ru-RU').replace(/ё/g, 'е');
  const q = fold(query.trim());
  return q === '' ? entries : entries.filter((e) => fold(e.title).includes(q));
}

export function installCatalogArgs(e: CatalogEntry) {
  return { key: e.key, title: e.title, appStoreIDs: e.ids };
}

export function installedCatalogArgs(entries: CatalogEntry[]) {
  return entries.map((e) => ({ key: e.key, bundles: e.bundles, ids: e.ids }));
}

/** The keys of an "model:installedCatalog" reply; null for "busy", "list-failed" or anything else. */
export function installedKeysOf(reply: unknown): string[] | null {
  if (!isObject(reply) || !Array.isArray(reply.keys)) return null;
  return reply.keys.filter((k): k is string => typeof k === 'string');
}
