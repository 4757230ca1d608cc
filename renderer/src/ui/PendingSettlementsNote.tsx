// Installs whose payment still waits for the server (the settlement journal):
// the money is safe, and the user is told so.
import type { PendingSettlements, SettlementKind } from '../model-state';
import { formatRub } from '../text';
import { useApp } from './context';
import { Notice } from './primitives';

const KIND_WORDS: Record<SettlementKind, string> = {
  install: 'за установку',
  ipa_save: 'за сохранение в кабинет',
  ipa_fetch: 'за скачивание из кабинета',
};

export function pendingSettlementsText(p: PendingSettlements): string {
  if (p.otherAccount && p.otherAccount >= p.count)
    return 'Возврат ждёт входа в тот аккаунт Zezaduv58, с которого платили.';
  // Without kinds (an older native side) only an unknown refund names the install.
  const kinds = p.kinds ?? (p.refundRub === null ? ['install'] : []);
  const what = kinds.length === 1 ? ` ${KIND_WORDS[kinds[0]]}` : '';
  const waits = p.otherAccount
    ? ' ожидает связи с сервером; часть ждёт входа в аккаунт, с которого платили.'
    : ' ожидает связи с сервером.';
  if (p.refundRub === null) return `Возврат${what}${waits}`;
  if (p.refundRub > 0) return `Возврат ${formatRub(p.refundRub)}${what}${waits}`;
  return `Подтверждение установки${waits}`;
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
