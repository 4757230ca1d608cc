// Connected iPhones: pick the one to work with, refresh the list.
import { plural } from '../text';
import { useApp } from './context';
import { IconAlert, IconCheck, IconPhone, IconRefresh } from './icons';
import { Button, Card, Notice, ScreenTitle, Spinner } from './primitives';

export const DEVICE_TEXT = {
  noTools: 'Компоненты для iPhone не найдены',
  noToolsHelp:
    'Без них Zezaduv58 не видит подключённые устройства. Переустановите приложение или установите пакеты libimobiledevice, затем проверьте снова.',
  empty: 'iPhone не найден',
  searching: 'Ищем iPhone…',
  connectHelp: 'Подключите iPhone кабелем, разблокируйте его и нажмите «Доверять» на экране телефона.',
  usbmuxdAbsent: 'Служба связи с iPhone (usbmuxd) сейчас не запущена',
  usbmuxdAbsentHelp:
    'Так и должно быть, пока телефон не подключён: служба запускается сама, когда iPhone подключают кабелем. Если iPhone уже подключён, отключите и снова подключите кабель. Не помогло — установите пакет usbmuxd (sudo apt install usbmuxd) и подключите телефон ещё раз.',
  usbmuxdRefusing: 'Служба связи с iPhone (usbmuxd) не отвечает',
  usbmuxdRefusingHelp:
    'Отключите и снова подключите кабель. Не помогло — перезапустите службу командой sudo systemctl restart usbmuxd и нажмите «Проверить снова».',
  untrusted: 'iPhone ещё не доверяет этому компьютеру',
  untrustedHelp: 'Разблокируйте телефон, нажмите «Доверять» в появившемся вопросе и введите код-пароль. Список обновится сам.',
} as const;

// Advice from what the native side found about usbmuxd, when no phone is seen.
function UsbmuxdHint({ state }: { state: string | undefined }) {
  if (state === 'absent')
    return (
      <Notice tone="info" title={DEVICE_TEXT.usbmuxdAbsent}>
        {DEVICE_TEXT.usbmuxdAbsentHelp}
      </Notice>
    );
  if (state === 'refusing')
    return (
      <Notice tone="error" title={DEVICE_TEXT.usbmuxdRefusing}>
        {DEVICE_TEXT.usbmuxdRefusingHelp}
      </Notice>
    );
  return null;
}

function shortId(id: string): string {
  return id.length > 16 ? `${id.slice(0, 8)}…${id.slice(-6)}` : id;
}

export function DevicesScreen() {
  const { model, commands, devicesSearched } = useApp();
  const refreshing = commands.pending('model:refreshDevices');
  const count = model.devices.length;
  // With no device (or no tools) the card below already says what failed.
  const failure =
    commands.error('iphone') ??
    (count > 0 && commands.lastOrigin === 'iphone' && model.activity.kind === 'failure' && !model.isBusy
      ? model.activity.message
      : null);
  const refresh = () => void commands.send('iphone', 'model:refreshDevices');
  const untrusted = model.devices.filter((d) => model.phoneStack?.untrusted.includes(d.id));

  const refreshButton = (primary: boolean) => (
    <Button variant={primary ? 'primary' : 'secondary'} icon={<IconRefresh />} busy={refreshing} onClick={refresh}>
      {primary ? 'Проверить снова' : 'Обновить список'}
    </Button>
  );

  let body;
  if (!model.toolsReady) {
    body = (
      <Card class="empty-card">
        <p class="inline-status" role="status">
          <Spinner /> Компоненты ещё готовятся…
        </p>
      </Card>
    );
  } else if (!model.deviceTools) {
    body = (
      <Card class="empty-card" labelledBy="no-tools-title">
        <span class="empty-icon bad">
          <IconAlert size={32} />
        </span>
        <h2 id="no-tools-title" class="card-title">
          {DEVICE_TEXT.noTools}
        </h2>
        <p class="muted">{DEVICE_TEXT.noToolsHelp}</p>
        <div class="actions center">{refreshButton(true)}</div>
      </Card>
    );
  } else if (count === 0 && !devicesSearched) {
    body = (
      <Card class="empty-card">
        <span class="empty-icon">
          <IconPhone size={34} />
        </span>
        <p class="inline-status card-title" role="status">
          <Spinner /> {DEVICE_TEXT.searching}
        </p>
        <p class="muted">{DEVICE_TEXT.connectHelp}</p>
      </Card>
    );
  } else if (count === 0) {
    body = (
      <Card class="empty-card" labelledBy="no-device-title">
        <span class="empty-icon">
          <IconPhone size={34} />
        </span>
        <h2 id="no-device-title" class="card-title">
          {DEVICE_TEXT.empty}
        </h2>
        <p class="muted">{DEVICE_TEXT.connectHelp}</p>
        <p class="muted small">Список обновляется сам каждые несколько секунд.</p>
        <UsbmuxdHint state={model.phoneStack?.usbmuxd} />
        <div class="actions center">{refreshButton(true)}</div>
      </Card>
    );
  } else {
    body = (
      <Card labelledBy="device-list-title">
        <div class="card-title-row">
          <h2 id="device-list-title" class="card-title">
            {count === 1 ? 'Подключённое устройство' : `Подключено ${count} ${plural(count, 'устройство', 'устройства', 'устройств')}`}
          </h2>
          {refreshButton(false)}
        </div>
        <div class="device-list" role="radiogroup" aria-labelledby="device-list-title">
          {model.devices.map((d) => {
            const selected = d.id === model.selectedDeviceID;
            return (
              <label class={`device${selected ? ' is-selected' : ''}`} key={d.id}>
                <input
                  type="radio"
                  name="device"
                  value={d.id}
                  checked={selected}
                  onChange={() => void commands.send('iphone', 'model:selectDevice', d.id)}
                />
                <span class="device-icon">
                  <IconPhone size={26} />
                </span>
                <span class="device-text">
                  <span class="device-name">{d.name}</span>
                  <span class="device-id mono" title={d.id}>
                    {shortId(d.id)}
                  </span>
                </span>
                <span class="device-mark" aria-hidden="true">
                  {selected && <IconCheck size={22} />}
                </span>
              </label>
            );
          })}
        </div>
        <p class="muted small">{count > 1 ? 'Выберите iPhone, на который будут устанавливаться приложения.' : 'Приложения будут устанавливаться на это устройство.'}</p>
      </Card>
    );
  }

  return (
    <div class="screen">
      <ScreenTitle lead="Устройство, на которое Zezaduv58 устанавливает приложения. Подключайте его кабелем.">iPhone</ScreenTitle>
      {failure && (
        <Notice tone="error" live>
          {failure}
        </Notice>
      )}
      {count > 0 && untrusted.length > 0 && (
        <Notice tone="info" title={DEVICE_TEXT.untrusted} live>
          {untrusted.length < count
            ? `${untrusted.map((d) => d.name).join(', ')}: ${DEVICE_TEXT.untrustedHelp.charAt(0).toLowerCase()}${DEVICE_TEXT.untrustedHelp.slice(1)}`
            : DEVICE_TEXT.untrustedHelp}
        </Notice>
      )}
      {body}
    </div>
  );
}
