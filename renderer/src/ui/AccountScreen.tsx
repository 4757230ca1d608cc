// The signed-in service account: balance, top-up, promo code, sign-out.
import { useEffect, useState } from 'preact/hooks';
import { TEXT } from '../service';
import { formatRub } from '../text';
import { AnnouncementCard } from './AnnouncementCard';
import { ConfirmDialog } from './ConfirmDialog';
import { useApp } from './context';
import { IconExternal, IconGift, IconRefresh, IconWallet } from './icons';
import { LinkBox } from './LinkBox';
import { PendingSettlementsNote } from './PendingSettlementsNote';
import { Button, Card, Notice, ScreenTitle, Spinner, describedBy } from './primitives';
import { ServiceSignIn } from './ServiceSignIn';

const PRESETS = [300, 500, 1000, 2000];
const MAX_TOPUP = 1_000_000;

/** Preset amounts: the usual ones when they are whole units, else multiples of the unit. */
export function topupPresets(unit: number): number[] {
  if (PRESETS.every((v) => v % unit === 0)) return PRESETS;
  return [2, 5, 10, 20].map((n) => n * unit);
}

export function AccountScreen() {
  const { service } = useApp();
  if (service.signIn.phase !== 'signedIn' || (!service.profile && service.profileLoading && service.balance === null)) {
    return <ServiceSignIn />;
  }
  return <SignedInAccount />;
}

function SignedInAccount() {
  const { service, account } = useApp();
  const [confirmOut, setConfirmOut] = useState(false);
  const p = service.profile;
  const who = p?.name ?? p?.email ?? null;
  const lead = who && p?.email && p.email !== who ? `${who} · ${p.email}` : who;

  return (
    <div class="screen">
      <div class="screen-head-row">
        <ScreenTitle lead={lead ?? undefined}>Аккаунт Zezaduv58</ScreenTitle>
        <Button variant="ghost" onClick={() => setConfirmOut(true)}>
          Выйти
        </Button>
      </div>
      <AnnouncementCard />
      <div class="account-grid">
        <BalanceCard />
        <PromoCard />
      </div>
      <TopupCard />
      <ConfirmDialog
        open={confirmOut}
        title="Выйти из аккаунта Zezaduv58?"
        confirmLabel="Выйти"
        danger
        onClose={() => setConfirmOut(false)}
        onConfirm={() => {
          setConfirmOut(false);
          void account.logout();
        }}
      >
        Баланс и покупки сохранятся в аккаунте. Чтобы снова пользоваться сервисом, нужно будет войти через браузер.
      </ConfirmDialog>
    </div>
  );
}

function BalanceCard() {
  const { service, account } = useApp();
  return (
    <Card class="balance-card" labelledBy="balance-title">
      <div class="card-title-row">
        <h2 id="balance-title" class="card-title">
          <IconWallet /> Баланс
        </h2>
        <button
          type="button"
          class="icon-button"
          aria-label="Обновить баланс"
          title="Обновить баланс"
          disabled={service.profileLoading}
          onClick={() => void account.loadProfile()}
        >
          {service.profileLoading ? <Spinner /> : <IconRefresh size={18} />}
        </button>
      </div>
      <p class="balance-value" aria-live="polite">
        {service.balance === null ? '—' : formatRub(service.balance)}
      </p>
      <PendingSettlementsNote />
      {service.profileError ? (
        <Notice
          tone="error"
          actions={
            <Button onClick={() => void account.loadProfile()} icon={<IconRefresh size={18} />}>
              Повторить
            </Button>
          }
        >
          {service.profileError}
        </Notice>
      ) : (
        <p class="muted small">
          {service.profile?.installPrice != null
            ? `С баланса оплачиваются установки приложений на iPhone: ${formatRub(service.profile.installPrice)} за одну.`
            : 'С баланса оплачиваются установки приложений на iPhone.'}
        </p>
      )}
    </Card>
  );
}

function TopupCard() {
  const { service, account } = useApp();
  const t = service.topup;
  const unit = service.profile?.topupUnit ?? 1;
  const presets = topupPresets(unit);
  const [picked, setChoice] = useState<number | 'custom'>(500);
  const choice = picked === 'custom' || presets.includes(picked) ? picked : presets[1];
  const [custom, setCustom] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [linkNote, setLinkNote] = useState<string | null>(null);

  const amount = choice === 'custom' ? Number(custom.trim()) : choice;
  const submit = (e: Event) => {
    e.preventDefault();
    if (!Number.isInteger(amount) || amount < unit || amount > MAX_TOPUP) {
      setError(`Введите сумму целым числом от ${formatRub(unit)} до ${formatRub(MAX_TOPUP)}.`);
      return;
    }
    if (amount % unit !== 0) {
      setError(`Сумма должна быть кратна ${formatRub(unit)}.`);
      return;
    }
    setError(null);
    void account.topup(amount);
  };

  if (t.phase === 'awaiting') {
    return (
      <Card labelledBy="topup-title">
        <h2 id="topup-title" class="card-title">
          Ждём оплату {formatRub(t.amount)}
        </h2>
        <p class="inline-status" role="status">
          <Spinner />{' '}
          {t.checking
            ? 'Проверяем оплату…'
            : t.browserOpened === true
              ? 'Страница оплаты открыта в браузере. Баланс обновится сам, как только платёж пройдёт.'
              : t.browserOpened === false && t.url
                ? 'Оплатите по ссылке ниже. Баланс обновится сам, как только платёж пройдёт.'
                : 'Открываем страницу оплаты…'}
        </p>
        {t.browserOpened === false && t.url && (
          <>
            <Notice tone="warning" title="Браузер не открылся автоматически">
              Скопируйте ссылку и откройте её в браузере или попробуйте открыть ещё раз.
            </Notice>
            <LinkBox id="payment-url" label="Ссылка на оплату" url={t.url} openLabel="Открыть ещё раз" />
          </>
        )}
        {t.note && <Notice tone={t.note === TEXT.notPaidYet ? 'info' : 'warning'} live>{t.note}</Notice>}
        {!t.url && <Notice tone="warning">Сервер не прислал ссылку на оплату. Проверьте оплату позже или создайте новый платёж.</Notice>}
        {linkNote && <Notice tone="error">{linkNote}</Notice>}
        <div class="actions">
          <Button variant="primary" busy={t.checking} onClick={() => void account.checkOrder(true)}>
            Проверить оплату
          </Button>
          {t.url && t.browserOpened !== false && (
            <Button
              icon={<IconExternal size={18} />}
              onClick={async () => setLinkNote(await account.openLink(t.url!))}
            >
              Открыть страницу оплаты
            </Button>
          )}
          <Button variant="ghost" onClick={() => account.dismissTopup()}>
            Отменить
          </Button>
        </div>
      </Card>
    );
  }

  if (t.phase === 'paid' || t.phase === 'failed') {
    return (
      <Card labelledBy="topup-title">
        <h2 id="topup-title" class="card-title">
          Пополнение баланса
        </h2>
        {t.phase === 'paid' ? (
          <Notice tone="success" live title={`Баланс пополнен на ${formatRub(t.amount)}`}>
            Спасибо! Деньги уже на балансе.
          </Notice>
        ) : (
          <Notice tone="error" live>
            {t.message}
          </Notice>
        )}
        <div class="actions">
          <Button variant={t.phase === 'paid' ? 'secondary' : 'primary'} onClick={() => account.dismissTopup()}>
            {t.phase === 'paid' ? 'Готово' : 'Попробовать снова'}
          </Button>
        </div>
      </Card>
    );
  }

  const creating = t.phase === 'creating';
  return (
    <Card labelledBy="topup-title">
      <h2 id="topup-title" class="card-title">
        Пополнить баланс
      </h2>
      <form onSubmit={submit} class="topup-form">
        <fieldset class="amounts" disabled={creating}>
          <legend class="visually-hidden">Сумма пополнения</legend>
          {presets.map((v) => (
            <label class={`chip${choice === v ? ' is-checked' : ''}`} key={v}>
              <input
                type="radio"
                name="amount"
                value={v}
                checked={choice === v}
                onChange={() => {
                  setChoice(v);
                  setError(null);
                }}
              />
              <span>{formatRub(v)}</span>
            </label>
          ))}
          <label class={`chip${choice === 'custom' ? ' is-checked' : ''}`}>
            <input
              type="radio"
              name="amount"
              value="custom"
              checked={choice === 'custom'}
              onChange={() => {
                setChoice('custom');
                setError(null);
              }}
            />
            <span>Другая сумма</span>
          </label>
        </fieldset>
        {choice === 'custom' && (
          <div class="field inline-field">
            <label for="topup-custom">Сумма, ₽</label>
            <input
              id="topup-custom"
              class="input"
              inputMode="numeric"
              autoComplete="off"
              value={custom}
              placeholder={`Например, ${unit === 1 ? 750 : unit * 15}`}
              aria-invalid={error ? 'true' : undefined}
              aria-describedby={describedBy('topup-custom', undefined, error)}
              onInput={(e) => {
                setCustom(e.currentTarget.value.replace(/[^\d]/g, ''));
                setError(null);
              }}
            />
          </div>
        )}
        {error && (
          <p class="field-error" id="topup-custom-error" role="alert">
            {error}
          </p>
        )}
        {t.phase === 'idle' && t.error && (
          <Notice tone="error" live>
            {t.error}
          </Notice>
        )}
        <div class="actions">
          <Button variant="primary" type="submit" busy={creating} icon={<IconExternal />}>
            {creating ? 'Создаём платёж…' : 'Перейти к оплате'}
          </Button>
          <span class="muted small">Оплата откроется в браузере.</span>
        </div>
      </form>
    </Card>
  );
}

function PromoCard() {
  const { service, account } = useApp();
  const [code, setCode] = useState('');
  const p = service.promo;
  // The field starts empty, so an earlier code's verdict would stand beside nothing.
  useEffect(() => {
    if (service.promo.phase === 'failed' || service.promo.phase === 'done') account.resetPromo();
  }, []);
  const busy = p.phase === 'redeeming';
  return (
    <Card labelledBy="promo-title">
      <h2 id="promo-title" class="card-title">
        <IconGift /> Промокод
      </h2>
      <form
        class="promo-form"
        onSubmit={(e) => {
          e.preventDefault();
          void account.redeem(code).then((ok) => {
            if (ok) setCode('');
          });
        }}
      >
        <label for="promo-code" class="visually-hidden">
          Промокод
        </label>
        <input
          id="promo-code"
          class="input mono"
          value={code}
          autoComplete="off"
          spellcheck={false}
          placeholder="Введите промокод"
          aria-invalid={p.phase === 'failed' ? 'true' : undefined}
          aria-describedby={p.phase === 'failed' || p.phase === 'done' ? 'promo-result' : undefined}
          onInput={(e) => {
            setCode(e.currentTarget.value);
            if (p.phase === 'failed' || p.phase === 'done') account.resetPromo();
          }}
        />
        <Button type="submit" busy={busy} disabled={code.trim() === ''}>
          Применить
        </Button>
      </form>
      {/* One line under the field: the verdict on the code, or what codes do. */}
      <p
        id="promo-result"
        class={`promo-result ${p.phase === 'done' ? 'ok' : p.phase === 'failed' ? 'bad' : 'muted small'}`}
        role="status"
        aria-live="polite"
      >
        {p.phase === 'done' || p.phase === 'failed'
          ? p.message
          : 'Деньги по промокоду зачисляются на баланс сразу. Каждый код можно применить один раз.'}
      </p>
    </Card>
  );
}
