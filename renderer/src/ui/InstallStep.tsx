// Second step of the install: the downloaded app onto the selected iPhone,
// paid from the balance, with the iOS 17 tunnel at hand.
import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { downloadedApp } from '../ipa-info';
import { selectedDevice } from '../model-state';
import { costLabel, isInsufficientFunds, isShort } from '../prices';
import { formatRub } from '../text';
import { AppCard } from './AppCard';
import { useApp } from './context';
import { IconDownload, IconLog, IconPhone, IconTunnel, IconUser, IconWallet } from './icons';
import { InsufficientFunds } from './InsufficientFunds';
import { PendingSettlementsNote } from './PendingSettlementsNote';
import { Button, Card, Notice, Progress } from './primitives';
import { ReinstallDialog } from './ReinstallDialog';

export const INSTALL_TEXT = {
  noPackage: 'Сначала скачайте приложение — шаг «Приложение».',
  signIn: 'Войдите в аккаунт Zezaduv58: установка оплачивается с баланса.',
  noPhone: 'Подключите iPhone кабелем, разблокируйте его и выберите в разделе «iPhone».',
  busy: 'Дождитесь окончания текущей операции.',
  lowBalance: 'На балансе не хватает на установку. Пополните баланс и возвращайтесь.',
  tunnelHelp: 'iPhone на iOS 17 и новее принимает установку только через туннель. Запустите его, если установка не проходит.',
} as const;

type Action = 'install' | 'tunnel';

/** Scrolls the element into view when key changes to something, so that a result below the fold is seen. */
function useRevealWhen(key: string | null) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (key) ref.current?.scrollIntoView({ block: 'nearest' });
  }, [key]);
  return ref;
}

/** Whether a "model:installedOnDevice" reply says the bundle is on the phone. */
export function presentOnPhone(reply: unknown): boolean {
  return reply !== null && typeof reply === 'object' && (reply as Record<string, unknown>).state === 'present';
}

export function InstallStep({ onBack }: { onBack: () => void }) {
  const { model, service, commands, openSection, openLog, prepaidFile, setPrepaidFile, installedHere, markInstalled } = useApp();
  const app = downloadedApp(model);
  const device = selectedDevice(model);
  const signedIn = service.signIn.phase === 'signedIn';
  const installing = commands.pending('model:install');
  const checking = commands.pending('model:installedOnDevice');
  const tunnelling = model.isStartingTunnel || commands.pending('model:startTunnel');
  const [last, setLast] = useState<{ action: Action; installed?: boolean; appName?: string } | null>(null);
  const [asking, setAsking] = useState(false);
  // A file fetched from the cabinet for this install is paid already.
  const prepaid = prepaidFile !== null && prepaidFile === model.downloadedIPA;
  const price = prepaid ? 0 : (service.profile?.installPrice ?? null);
  // While the balance is being asked again, no amount is quoted.
  const balance = service.profileLoading ? null : service.balance;
  const short = isShort(price, balance);
  // The activity line belongs to the last action of this screen once it has
  // answered; an install's verdict is kept as it was then, so that a later
  // save or refresh does not change what the install said.
  const activity = !model.isBusy && !installing && !tunnelling ? model.activity : null;
  const requestError = commands.error('install');
  const liveResult =
    last?.action === 'install' && last.installed !== undefined && (activity !== null || requestError !== null)
      ? last.installed && activity?.kind === 'success'
        ? { ok: true, text: activity.message }
        : { ok: false, text: requestError ?? (activity?.kind === 'failure' ? activity.message : null) }
      : null;
  const kept = useRef<{ of: object; result: { ok: boolean; text: string | null } } | null>(null);
  if (liveResult && last && kept.current?.of !== last) kept.current = { of: last, result: liveResult };
  const installResult = last && kept.current?.of === last ? kept.current.result : null;
  const justInstalled = !app && installResult?.ok === true;
  const onPhone = device !== null && app?.bundleID != null && installedHere(device.id, app.bundleID);

  const blocker: { text: string; action?: ComponentChildren } | null = justInstalled
    ? null
    : !app
    ? {
        text: INSTALL_TEXT.noPackage,
        action: (
          <Button icon={<IconDownload size={18} />} onClick={onBack}>
            Скачать приложение
          </Button>
        ),
      }
    : !signedIn
      ? {
          text: INSTALL_TEXT.signIn,
          action: (
            <Button icon={<IconUser size={18} />} onClick={() => openSection('account')}>
              Войти в аккаунт
            </Button>
          ),
        }
      : !device
        ? {
            text: INSTALL_TEXT.noPhone,
            action: (
              <Button icon={<IconPhone size={18} />} onClick={() => openSection('iphone')}>
                Открыть раздел «iPhone»
              </Button>
            ),
          }
        : model.isBusy && !installing
          ? { text: INSTALL_TEXT.busy }
          : null;

  const install = () => {
    setAsking(false);
    const appName = app?.name ?? 'Приложение';
    setLast({ action: 'install', appName });
    const udid = device?.id ?? null;
    const bundleID = app?.bundleID ?? null;
    void commands
      .send('install', 'model:install', { appKey: 'manual', appName, appID: model.downloadedIdentifier ?? '' })
      .then((r) => {
        const ok = r.ok && r.data === true;
        if (ok && udid && bundleID) markInstalled(udid, bundleID, appName);
        // The model ends the prepaid state with every attempt.
        setPrepaidFile(null);
        setLast({ action: 'install', installed: ok, appName });
      });
  };
  // A paid install of an app the phone already has is asked about first.
  const requestInstall = async () => {
    if (prepaid) return install();
    if (onPhone) return setAsking(true);
    if (device && app?.bundleID) {
      const r = await commands.send('background', 'model:installedOnDevice', app.bundleID);
      if (r.ok && presentOnPhone(r.data)) return setAsking(true);
    }
    install();
  };
  const startTunnel = () => {
    setLast({ action: 'tunnel' });
    void commands.send('install', 'model:startTunnel');
  };

  const noFunds = installResult !== null && !installResult.ok && isInsufficientFunds(installResult.text);
  const liveTunnel =
    last?.action === 'tunnel' && !tunnelling && (requestError || (activity && activity.kind !== 'idle' && activity.kind !== 'working'))
      ? { ok: !requestError && activity?.kind === 'success', text: requestError ?? activity!.message }
      : null;
  const keptTunnel = useRef<{ of: object; result: { ok: boolean; text: string } } | null>(null);
  if (liveTunnel && last && keptTunnel.current?.of !== last) keptTunnel.current = { of: last, result: liveTunnel };
  const tunnelResult = last && keptTunnel.current?.of === last ? keptTunnel.current.result : null;

  const installRef = useRevealWhen(installResult ? `${installResult.ok}:${installResult.text}` : null);
  const tunnelRef = useRevealWhen(tunnelResult ? `${tunnelResult.ok}:${tunnelResult.text}` : null);
  const done = installResult?.ok === true;
  const cost = prepaid ? 'Без списания: файл из кабинета уже оплачен' : costLabel(price, balance);

  return (
    <>
      <div class="install-pair">
        <PhoneCard locked={installing} />
        {app ? (
          <AppCard title="Приложение" />
        ) : justInstalled ? (
          <Card class="app-card empty-card" labelledBy="installed-app-title">
            <p class="card-kicker">Приложение</p>
            <h2 id="installed-app-title" class="card-title">
              {last?.appName ?? 'Приложение'}
            </h2>
            <p class="muted">Установлено на iPhone. Чтобы поставить другое приложение, скачайте его на шаге «Приложение».</p>
          </Card>
        ) : (
          <Card class="app-card empty-card" labelledBy="no-app-title">
            <h2 id="no-app-title" class="card-title">
              Приложение не скачано
            </h2>
            <p class="muted">{INSTALL_TEXT.noPackage}</p>
          </Card>
        )}
      </div>

      <Card labelledBy="install-title">
        <div class="card-title-row">
          <h2 id="install-title" class="card-title">
            Установка на iPhone
          </h2>
          {signedIn && (
            <span class="muted small install-money">
              <IconWallet size={16} />
              {prepaid ? 'Уже оплачено · ' : price !== null ? `Стоимость ${formatRub(price)} · ` : ''}
              {balance !== null ? `на балансе ${formatRub(balance)}` : 'баланс уточняется'}
            </span>
          )}
        </div>
        <PendingSettlementsNote />
        {installing ? (
          <div class="stack">
            <p class="download-stage" role="status">
              {model.activity.kind === 'working' && model.activity.message ? model.activity.message : 'Готовим установку…'}
            </p>
            <Progress label="Установка на iPhone" />
            <p class="muted small">Не отключайте iPhone и держите его разблокированным. Если установка не пройдёт, деньги вернутся на баланс.</p>
          </div>
        ) : (
          <>
            {done && (
              <Notice tone="success" live title="Приложение установлено">
                {installResult.text}
              </Notice>
            )}
            {noFunds && <InsufficientFunds price={price} what="установка" />}
            {installResult && !installResult.ok && !noFunds && (
              <Notice
                tone="error"
                live
                actions={
                  <Button variant="ghost" icon={<IconLog size={18} />} onClick={openLog}>
                    Открыть журнал
                  </Button>
                }
              >
                {installResult.text ?? 'Установка не выполнена. Попробуйте ещё раз.'}
              </Notice>
            )}
            {blocker && (
              <Notice tone="info" actions={blocker.action}>
                <span id="install-blocker">{blocker.text}</span>
              </Notice>
            )}
            {!blocker && short && !noFunds && (
              <Notice
                tone="warning"
                actions={
                  <Button icon={<IconWallet size={18} />} onClick={() => openSection('account')}>
                    Пополнить баланс
                  </Button>
                }
              >
                {INSTALL_TEXT.lowBalance}
              </Notice>
            )}
            <div class="actions">
              {done ? (
                // Done: the next step is another app, not a second charge for this one.
                <>
                  <Button variant="primary" icon={<IconDownload size={18} />} onClick={onBack}>
                    Другое приложение
                  </Button>
                  {app && (
                    <Button variant="ghost" icon={<IconPhone size={18} />} busy={checking} disabled={blocker !== null} onClick={() => void requestInstall()}>
                      Установить ещё раз
                    </Button>
                  )}
                  {app && cost && (
                    <span id="install-cost" class="price-tag">
                      {cost}
                    </span>
                  )}
                </>
              ) : (
                <>
                  <Button
                    variant="primary"
                    icon={<IconPhone />}
                    busy={checking}
                    disabled={blocker !== null}
                    aria-describedby={blocker ? 'install-blocker' : cost ? 'install-cost' : undefined}
                    onClick={() => void requestInstall()}
                  >
                    Установить
                  </Button>
                  {!blocker && cost && (
                    <span id="install-cost" class="price-tag">
                      {cost}
                    </span>
                  )}
                  {app && (
                    <Button variant="ghost" icon={<IconDownload size={18} />} onClick={onBack}>
                      Другое приложение
                    </Button>
                  )}
                </>
              )}
            </div>
          </>
        )}
        <div ref={installRef} class="reveal-mark" />
      </Card>
      <ReinstallDialog
        open={asking}
        appName={app?.name ?? 'Приложение'}
        price={price}
        balance={balance}
        onConfirm={install}
        onClose={() => setAsking(false)}
      />

      <Card labelledBy="tunnel-title" class="tunnel-card">
        <div class="card-title-row">
          <h2 id="tunnel-title" class="card-title">
            <IconTunnel /> Туннель для iOS 17+
          </h2>
          <Button busy={tunnelling} disabled={(model.isBusy && !tunnelling) || installing} onClick={startTunnel}>
            {tunnelling ? 'Запускаем…' : 'Запустить туннель'}
          </Button>
        </div>
        {tunnelResult ? (
          <Notice
            tone={tunnelResult.ok ? 'success' : 'error'}
            live
            actions={
              !tunnelResult.ok && (
                <Button variant="ghost" icon={<IconLog size={18} />} onClick={openLog}>
                  Открыть журнал
                </Button>
              )
            }
          >
            {tunnelResult.text}
          </Notice>
        ) : (
          <p class="muted small">{tunnelling ? 'Ждём ответа iPhone — это занимает до 15 секунд.' : INSTALL_TEXT.tunnelHelp}</p>
        )}
        <div ref={tunnelRef} class="reveal-mark" />
      </Card>
    </>
  );
}

function PhoneCard({ locked }: { locked: boolean }) {
  const { model, openSection, devicesSearched } = useApp();
  const device = selectedDevice(model);
  return (
    <Card class="phone-card" labelledBy="phone-card-title">
      <p class="card-kicker">iPhone</p>
      <div class="app-head">
        <span class={`app-icon${device ? '' : ' is-empty'}`}>
          <IconPhone size={28} />
        </span>
        <h2 id="phone-card-title" class="card-title app-name">
          {device
            ? device.name
            : model.devices.length > 0
              ? 'iPhone не выбран'
              : devicesSearched
                ? 'iPhone не подключён'
                : 'Ищем iPhone…'}
        </h2>
      </div>
      <p class="muted small">
        {device
          ? 'Держите iPhone подключённым и разблокированным до конца установки.'
          : model.devices.length > 0
            ? 'Выберите, на какой iPhone ставить приложение.'
            : 'Подключите iPhone кабелем, разблокируйте его и нажмите «Доверять».'}
      </p>
      <div class="actions">
        <Button variant="ghost" disabled={locked} onClick={() => openSection('iphone')}>
          {device ? 'Сменить iPhone' : 'Выбрать iPhone'}
        </Button>
      </div>
    </Card>
  );
}
