// Installs whose payment still waits for the server (the settlement journal):
// the money is safe, and the user is told so.
import type { PendingSettlements } from '../model-state';
import { formatRub } from '../text';
import { useApp } from './context';
import { Notice } from './primitives';

export function pendingSettlementsText(p: PendingSettlements): string {
  if (p.refundRub === null) return 'Возврат за установку ожидает связи с сервером.';
  if (p.refundRub > 0) return `Возврат ${formatRub(p.refundRub)} ожидает связи с сервером.`;
  return 'Подтверждение установки ожидает связи с сервером.';
}

export function PendingSettlementsNote() {
  const { model } = useApp();
  const p = model.pendingSettlements;
  if (!p) return null;
  return (
    <Notice tone="info" title={pendingSettlementsText(p)}>
      Деньги не потеряются: Zezaduv58 завершит расчёт сам, как только сервер ответит.
    </Notice>
  );
}
