// A modal question with one confirming action; Escape and "Отмена" close it.
// Enter presses the focused button: "Отмена" unless confirmFirst.
import type { ComponentChildren } from 'preact';
import { Modal } from './Modal';
import { Button } from './primitives';

export function ConfirmDialog({
  open,
  title,
  children,
  confirmLabel,
  danger = false,
  confirmFirst = false,
  onConfirm,
  onClose,
}: {
  open: boolean;
  title: string;
  children: ComponentChildren;
  confirmLabel: string;
  danger?: boolean;
  confirmFirst?: boolean;
  onConfirm: () => void;
  onClose: () => void;
}) {
  return (
    <Modal open={open} id="dialog" onClose={onClose}>
      <h2 id="dialog-title">{title}</h2>
      <div id="dialog-text" class="dialog-text">
        {children}
      </div>
      <div class="dialog-actions">
        <Button variant="ghost" onClick={onClose} autoFocus={!confirmFirst}>
          Отмена
        </Button>
        <Button variant={danger ? 'danger' : 'primary'} onClick={onConfirm} autoFocus={confirmFirst}>
          {confirmLabel}
        </Button>
      </div>
    </Modal>
  );
}
