// The modal frame shared by dialogs and sheets: shown while open, Escape asks to close.
import type { ComponentChildren } from 'preact';
import { useEffect, useRef } from 'preact/hooks';

export function Modal({
  open,
  id,
  class: cls,
  onClose,
  children,
}: {
  open: boolean;
  /** Prefix of the title ("-title") and text ("-text") element ids. */
  id: string;
  class?: string;
  onClose: () => void;
  children: ComponentChildren;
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
      class={`dialog${cls ? ` ${cls}` : ''}`}
      aria-labelledby={`${id}-title`}
      aria-describedby={`${id}-text`}
      onCancel={(e) => {
        e.preventDefault();
        onClose();
      }}
    >
      {open && <div class="dialog-body">{children}</div>}
    </dialog>
  );
}
