// Second step of the install: the downloaded app onto the selected iPhone,
// paid from the balance, with the iOS 17 tunnel at hand.
import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { downloadedApp } from '../ipa-info';
import { selectedDevice } from '../model-state';
import { formatRub } from '../text';
import { AppCard } from './AppCard';
import { useApp } from './context';
import { IconDownload, IconLog, IconPhone, IconTunnel, IconUser, IconWallet } from './icons';
import { PendingSettlementsNote } from './PendingSettlementsNote';
import { Button, Card, Notice, Progress } from './primitives';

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

export function InstallStep({ onBack }: { onBack: () => void }) {
  const { model, service, commands, openSection, openLog } = useApp();
  const app = downloadedApp(model);
  const device = selectedDevice(model);
  const signedIn = service.signIn.phase === 'signedIn';
  const installing = commands.pending('model:install');
  const tunnelling = model.isStartingTunnel || commands.pending('model:startTunnel');
  const [last, setLast] = useState<{ action: Action; installed?: boolean } | null>(null);
  const price = service.profile?.installPrice ?? null;
  const balance = service.balance;
  const short = price !== null && balance !== null && balance < price;

  const blocker: { text: string; action?: ComponentChildren } | null = !app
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
    setLast({ action: 'install' });
    void commands
      .send('install', 'model:install', { appKey: 'manual', appName: app?.name ?? 'Приложение', appID: model.downloadedIdentifier ?? '' })
      .then((r) => setLast({ action: 'install', installed: r.ok && r.data === true }));
  };
  const startTunnel = () => {
    setLast({ action: 'tunnel' });
    void commands.send('install', 'model:startTunnel');
  };

  // The activity line belongs to the last action of this screen once it has answered.
  const activity = !model.isBusy && !installing && !tunnelling ? model.activity : null;
  const requestError = commands.error('install');
  const installResult =
    last?.action === 'install' && last.installed !== undefined
      ? last.installed && activity?.kind === 'success'
        ? { ok: true, text: activity.message }
        : { ok: false, text: requestError ?? (activity?.kind === 'failure' ? activity.message : null) }
      : null;
  const tunnelResult =
    last?.action === 'tunnel' && !tunnelling && (requestError || (activity && activity.kind !== 'idle' && activity.kind !== 'working'))
      ? { ok: !requestError && activity?.kind === 'success', text: requestError ?? activity!.message }
      : null;

  const installRef = useRevealWhen(installResult ? `${installResult.ok}:${installResult.text}` : null);
  const tunnelRef = useRevealWhen(tunnelResult ? `${tunnelResult.ok}:${tunnelResult.text}` : null);

  return (
    <>
      <div class="install-pair">
        <PhoneCard locked={installing} />
        {app ? (
          <AppCard title="Приложение" />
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
              {price !== null ? `Стоимость ${formatRub(price)} · ` : ''}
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
            {installResult?.ok && (
              <Notice tone="success" live title="Приложение установлено">
                {installResult.text}
              </Notice>
            )}
            {installResult && !installResult.ok && (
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
            {!blocker && short && (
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
              <Button
                variant="primary"
                icon={<IconPhone />}
                disabled={blocker !== null}
                aria-describedby={blocker ? 'install-blocker' : undefined}
                onClick={install}
              >
                {installResult?.ok ? 'Установить ещё раз' : 'Установить'}
              </Button>
              {app && (
                <Button variant="ghost" icon={<IconDownload size={18} />} onClick={onBack}>
                  Другое приложение
                </Button>
              )}
            </div>
          </>
        )}
        <div ref={installRef} class="reveal-mark" />
      </Card>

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
