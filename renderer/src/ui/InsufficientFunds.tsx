// The server refused a paid action for want of money: the balance is asked
// again before any amount is shown, so the notice never quotes a stale one.
import { useEffect, useState } from 'preact/hooks';
import { formatRub } from '../text';
import { useApp } from './context';
import { IconWallet } from './icons';
import { Button, Notice } from './primitives';

export function InsufficientFunds({ price, what }: { price: number | null; what: string }) {
  const { service, account, openSection } = useApp();
  const [refreshed, setRefreshed] = useState(false);
  useEffect(() => {
    let live = true;
    void account.loadProfile().finally(() => live && setRefreshed(true));
    return () => {
      live = false;
    };
  }, []);
  const known = refreshed && !service.profileLoading && service.profileError === null && service.balance !== null;
  const need = price !== null ? `, а ${what} стоит ${formatRub(price)}` : '';
  return (
    <Notice
      tone="warning"
      live
      title="Недостаточно средств"
      actions={
        <Button variant="primary" icon={<IconWallet size={18} />} onClick={() => openSection('account')}>
          Пополнить
        </Button>
      }
    >
      <span class="funds-text">
        {known
          ? `На балансе ${formatRub(service.balance!)}${need}.`
          : refreshed
            ? 'Баланс сейчас не узнать. Пополните его в разделе «Аккаунт» и попробуйте ещё раз.'
            : 'Уточняем баланс…'}
      </span>
    </Notice>
  );
}
