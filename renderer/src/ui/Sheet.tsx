// A notice the model raises and the user closes: one action that closes it
// (also Escape), optionally a second way forward.
import type { ComponentChildren } from 'preact';
import { useEffect, useRef } from 'preact/hooks';
import { Button } from './primitives';

export function Sheet({
  open,
  id,
  title,
  children,
  closeLabel = 'Понятно',
  extra,
  onClose,
}: {
  open: boolean;
  /** Prefix of the element ids, unique on the page. */
  id: string;
  title: string;
  children: ComponentChildren;
  closeLabel?: string;
  extra?: ComponentChildren;
  onClose: () => void;
}) {
  const ref = useRef<HTMLDialogElement>(null);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    if (open && !el.open) el.showModal();
    if (!open && el.open) el.close();
  }, [open]);

  return (
    <dialog
      ref={ref}
      class="dialog sheet"
      aria-labelledby={`${id}-title`}
      aria-describedby={`${id}-text`}
      onCancel={(e) => {
        e.preventDefault();
        onClose();
      }}
    >
      {open && (
        <div class="dialog-body">
          <h2 id={`${id}-title`}>{title}</h2>
          <div id={`${id}-text`} class="dialog-text">
            {children}
          </div>
          <div class="dialog-actions">
            {extra}
            <Button variant="primary" onClick={onClose} autoFocus>
              {closeLabel}
            </Button>
          </div>
        </div>
      )}
    </dialog>
  );
}
