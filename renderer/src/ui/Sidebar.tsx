import type { ComponentChildren } from 'preact';
import { downloadedApp } from '../ipa-info';
import { selectedDevice } from '../model-state';
import { formatRub, plural } from '../text';
import { Brand } from './Brand';
import { useApp } from './context';
import { IconCloud, IconDownload, IconGrid, IconKey, IconLog, IconPhone, IconSim, IconUser } from './icons';
import type { Section } from './sections';

interface Item {
  id: Section;
  label: string;
  status: string;
  /** null for screens that are not a step of the setup. */
  done: boolean | null;
  icon: ComponentChildren;
}

function downloadStatus(bytes: number, expected: number | null): string {
  return expected && expected > 0 && bytes > 0 ? `Скачиваем… ${Math.min(100, Math.round((bytes / expected) * 100))} %` : 'Скачиваем…';
}

export function Sidebar({
  section,
  onSelect,
  logOpen,
  onToggleLog,
}: {
  section: Section;
  onSelect: (s: Section) => void;
  logOpen: boolean;
  onToggleLog: () => void;
}) {
  const { model, service, commands, devicesSearched, savedPackages, lastInstalled } = useApp();
  const signedIn = service.signIn.phase === 'signedIn';
  const device = selectedDevice(model);
  const app = downloadedApp(model);
  const items: Item[] = [
    {
      id: 'install',
      label: 'Установка',
      status: model.isDownloading
        ? downloadStatus(model.downloadedBytes, model.expectedDownloadBytes)
        : commands.pending('model:install')
          ? 'Устанавливаем…'
          : app
            ? app.name
            : lastInstalled
              ? `${lastInstalled.name} — установлено`
              : 'Не начата',
      done: app !== null || lastInstalled !== null,
      icon: <IconDownload />,
    },
    {
      id: 'cabinet',
      label: 'Мои IPA-файлы',
      status: model.ipaTransfer
        ? `Сохраняем… ${model.ipaTransfer.percent} %`
        : signedIn && savedPackages && savedPackages.length > 0
          ? `${savedPackages.length} ${plural(savedPackages.length, 'файл', 'файла', 'файлов')}`
          : 'Сохранённые файлы',
      done: signedIn && savedPackages !== null && savedPackages.length > 0,
      icon: <IconCloud />,
    },
    {
      id: 'account',
      label: 'Аккаунт',
      status: signedIn
        ? service.profileLoading
          ? 'Баланс уточняется…'
          : service.balance !== null
            ? `Баланс ${formatRub(service.balance)}`
            : 'Вход выполнен'
        : service.signIn.phase === 'waiting'
          ? 'Вход в браузере…'
          : 'Войдите в аккаунт',
      done: signedIn,
      icon: <IconUser />,
    },
    {
      id: 'apple',
      label: 'Apple ID',
      status: model.isAuthenticated
        ? model.accountEmail || 'Подключён'
        : model.needsTwoFactorCode
          ? 'Ждём код'
          : 'Не подключён',
      done: model.isAuthenticated,
      icon: <IconKey />,
    },
    {
      id: 'iphone',
      label: 'iPhone',
      status: !model.deviceTools
        ? 'Нет компонентов'
        : device
          ? device.name
          : model.devices.length > 0
            ? 'Выберите устройство'
            : devicesSearched
              ? 'Не подключён'
              : 'Ищем…',
      done: device !== null,
      icon: <IconPhone />,
    },
    {
      id: 'catalog',
      label: 'Каталог',
      status: model.installingCatalogKey ? 'Идёт установка…' : 'Приложения в одно нажатие',
      done: null,
      icon: <IconGrid />,
    },
    {
      id: 'carrier',
      label: 'Профили оператора',
      status: 'VoLTE, 5G, Wi-Fi звонки',
      done: null,
      icon: <IconSim />,
    },
  ];

  return (
    <aside class="sidebar">
      <Brand />
      <nav aria-label="Разделы">
        <ul class="nav">
          {items.map((it) => (
            <li key={it.id}>
              <button
                type="button"
                class={`nav-item${section === it.id ? ' is-current' : ''}`}
                aria-current={section === it.id ? 'page' : undefined}
                onClick={() => onSelect(it.id)}
              >
                <span class="nav-icon">{it.icon}</span>
                <span class="nav-text">
                  <span class="nav-label">{it.label}</span>
                  <span class="nav-status">{it.status}</span>
                </span>
                {it.done !== null && (
                  <span class={`nav-dot${it.done ? ' is-done' : ''}`} aria-label={it.done ? 'готово' : undefined} role={it.done ? 'img' : undefined} />
                )}
              </button>
            </li>
          ))}
        </ul>
      </nav>
      <div class="sidebar-foot">
        <button type="button" class={`nav-item nav-log${logOpen ? ' is-current' : ''}`} aria-expanded={logOpen} aria-controls="log-drawer" onClick={onToggleLog}>
          <span class="nav-icon">
            <IconLog />
          </span>
          <span class="nav-text">
            <span class="nav-label">Журнал операций</span>
          </span>
        </button>
      </div>
    </aside>
  );
}
