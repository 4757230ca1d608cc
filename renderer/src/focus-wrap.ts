// Tab from the last control goes back to the first (and Shift+Tab the other
// way), inside an open dialog or else the whole page. Without it the cycle has
// one stop where focus leaves the page and nothing on screen shows it.

const CANDIDATES =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function reachable(el: HTMLElement): boolean {
  if (el.tabIndex < 0 || el.getClientRects().length === 0) return false;
  if (el instanceof HTMLInputElement && el.type === 'radio' && !el.checked) {
    // Only the checked radio of a group is a Tab stop (any one when none is).
    const group = el.form ?? document;
    return !Array.from(group.querySelectorAll<HTMLInputElement>(`input[type="radio"][name="${CSS.escape(el.name)}"]`)).some(
      (r) => r.checked,
    );
  }
  return true;
}

export function tabStops(root: ParentNode): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(CANDIDATES)).filter(reachable);
}

export function installTabWrap(doc: Document = document): () => void {
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== 'Tab' || e.altKey || e.ctrlKey || e.metaKey) return;
    const root = doc.querySelector<HTMLElement>('dialog[open]') ?? doc.body;
    const stops = tabStops(root);
    if (stops.length === 0) return;
    const first = stops[0];
    const last = stops[stops.length - 1];
    const active = doc.activeElement;
    if (!e.shiftKey && active === last) {
      e.preventDefault();
      first.focus();
    } else if (e.shiftKey && (active === first || active === doc.body || !root.contains(active))) {
      e.preventDefault();
      last.focus();
    }
  };
  doc.addEventListener('keydown', onKey);
  return () => doc.removeEventListener('keydown', onKey);
}
