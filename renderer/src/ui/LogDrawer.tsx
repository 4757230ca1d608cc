import { useEffect, useRef } from 'preact/hooks';
import { IconClose } from './icons';
import { LogView } from './LogView';

export function LogDrawer({ open, onClose }: { open: boolean; onClose: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    ref.current?.querySelector<HTMLElement>('h2')?.focus();
    // Escape closes the log wherever focus is, unless a dialog is on top.
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !document.querySelector('dialog[open]')) onClose();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [open]);
  if (!open) return null;
  return (
    <div
      class="drawer"
      id="log-drawer"
      role="region"
      aria-labelledby="log-title"
      ref={ref}
    >
      <LogView
        heading={
          <div class="drawer-head">
            <h2 id="log-title" tabIndex={-1}>
              Журнал операций
            </h2>
            <p class="muted small">Если что-то не получилось, скопируйте журнал и пришлите его в поддержку.</p>
          </div>
        }
        trailing={
          <button type="button" class="icon-button" aria-label="Закрыть журнал" onClick={onClose}>
            <IconClose size={18} />
          </button>
        }
      />
    </div>
  );
}
