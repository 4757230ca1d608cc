// A notice the model raises and the user closes: one action that closes it
// (also Escape), optionally a second way forward.
import type { ComponentChildren } from 'preact';
import { Modal } from './Modal';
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
  return (
    <Modal open={open} id={id} class="sheet" onClose={onClose}>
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
    </Modal>
  );
}
