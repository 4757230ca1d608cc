// Carrier profiles as the page reads them: the phone's SIM cards from
// "carrier:device" and the search results of "carrier:search". Pure helpers;
// CarrierScreen talks to the bridge.

export interface SimCard {
  bundle: string | null;
  version: string | null;
  mcc: string | null;
  mnc: string | null;
  slot: string | null;
}

export type PhoneCarrier =
  | { kind: 'noDevice' }
  | { kind: 'unreadable' }
  | { kind: 'read'; productType: string; productVersion: string; sims: SimCard[] };

/** One profile of the search, kept whole: the native side takes it back as it came. */
export interface CarrierItem {
  raw: Record<string, unknown>;
  name: string;
  bundle: string;
  build: string;
  networks: string[];
}

type Raw = Record<string, unknown>;

function isObject(v: unknown): v is Raw {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}
function text(r: Raw, key: string): string | null {
  const v = r[key];
  return typeof v === 'string' && v.trim() !== '' ? v.trim() : null;
}

export function phoneCarrierOf(reply: unknown): PhoneCarrier {
  if (!isObject(reply)) return { kind: 'unreadable' };
  if (reply.reason === 'no-device') return { kind: 'noDevice' };
  if (reply.ok !== true) return { kind: 'unreadable' };
  const sims: SimCard[] = [];
  for (const s of Array.isArray(reply.sims) ? reply.sims : []) {
    if (!isObject(s)) continue;
    sims.push({ bundle: text(s, 'bundle'), version: text(s, 'version'), mcc: text(s, 'mcc'), mnc: text(s, 'mnc'), slot: text(s, 'slot') });
  }
  return { kind: 'read', productType: text(reply, 'product_type') ?? '', productVersion: text(reply, 'product_version') ?? '', sims };
}

/** The search answer's items ({"items": [...]} or a bare list); entries without a bundle are left out. */
export function carrierItemsOf(reply: unknown): CarrierItem[] {
  const list = Array.isArray(reply) ? reply : isObject(reply) && Array.isArray(reply.items) ? reply.items : [];
  const out: CarrierItem[] = [];
  for (const it of list) {
    if (!isObject(it)) continue;
    const bundle = text(it, 'bundle');
    if (!bundle) continue;
    const networks = Array.isArray(it.mccmnc) ? it.mccmnc.filter((c): c is string => typeof c === 'string') : [];
    out.push({ raw: it, name: text(it, 'name') ?? bundle, bundle, build: text(it, 'build') ?? '', networks });
  }
  return out;
}

/** Same rule as the install's guard: the SIM carries the bundle, or its MCC+MNC is a network of the profile. */
export function fitsSim(item: CarrierItem, sims: SimCard[]): boolean {
  return sims.some((s) => s.bundle === item.bundle || (s.mcc !== null && s.mnc !== null && item.networks.includes(s.mcc + s.mnc)));
}

/** "SIM 1", "SIM 2" by the phone's slot name, else by position. */
export function slotLabel(slot: string | null, index: number): string {
  if (slot === 'kOne') return 'SIM 1';
  if (slot === 'kTwo') return 'SIM 2';
  return `SIM ${index + 1}`;
}
