// The question before paying again for an app the phone already has.
import { reinstallQuestion } from '../prices';
import { formatRub } from '../text';
import { ConfirmDialog } from './ConfirmDialog';

export function ReinstallDialog({
  open,
  appName,
  price,
  balance,
  onConfirm,
  onClose,
}: {
  open: boolean;
  appName: string;
  price: number | null;
  balance: number | null;
  onConfirm: () => void;
  onClose: () => void;
}) {
  const after = price !== null && balance !== null ? ` На балансе останется ${formatRub(Math.max(0, balance - price))}.` : '';
  return (
    <ConfirmDialog open={open} title={reinstallQuestion(price)} confirmLabel="Установить ещё раз" confirmFirst onConfirm={onConfirm} onClose={onClose}>
      <p>
        «{appName}» уже установлено на этом iPhone. Повторная установка оплачивается как новая.{after}
      </p>
    </ConfirmDialog>
  );
}
