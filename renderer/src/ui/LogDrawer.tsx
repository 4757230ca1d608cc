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
        heading={(feedback) => (
          <div class="drawer-head">
            <h2 id="log-title" tabIndex={-1}>
              Журнал операций
            </h2>
            {/* The copy result takes the hint's line, so the header keeps its size. */}
            <p class="muted small drawer-hint" role="status" aria-live="polite">
              {feedback ?? 'Пришлите его в поддержку, если что-то не так.'}
            </p>
          </div>
        )}
        trailing={
          <button type="button" class="icon-button" aria-label="Закрыть журнал" onClick={onClose}>
            <IconClose size={18} />
          </button>
        }
      />
    </div>
  );
}
