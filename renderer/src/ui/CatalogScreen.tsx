// The service's catalog: install an application in one step, see which are
// already on the selected iPhone, find one by its name.
import { useEffect, useRef, useState } from 'preact/hooks';
import { type CatalogEntry, catalogEntriesOf, filterCatalog, installCatalogArgs, installedCatalogArgs, installedKeysOf } from '../catalog';
import type { ModelState } from '../model-state';
import { costLabel } from '../prices';
import { useApp } from './context';
import { ReinstallDialog } from './ReinstallDialog';
import { IconCheck, IconRefresh, IconSearch } from './icons';
import { Button, Card, Notice, ScreenTitle, Spinner } from './primitives';
import './carrier-catalog.css';

function megabytes(bytes: number): string {
  return `${(bytes / 1_000_000).toLocaleString('ru-RU', { maximumFractionDigits: 1 })} МБ`;
}

function RunningInstall({ model, onCancel }: { model: ModelState; onCancel: () => void }) {
  const installing = model.catalogInstallStage === 'installing';
  const expected = model.expectedDownloadBytes;
  const percent = !installing && expected && expected > 0 ? Math.min(100, Math.round((model.downloadedBytes / expected) * 100)) : null;
  return (
    <div class="catalog-running" role="status">
      <span class="catalog-stage">
        <Spinner /> {installing ? 'Устанавливаем на iPhone…' : model.downloadStage || 'Скачиваем из App Store…'}
      </span>
      {!installing && (
        <>
          <div
            class="meter"
            role="progressbar"
            aria-label="Загрузка приложения"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={percent ?? undefined}
          >
            <div class={`meter-bar${percent === null ? ' is-unknown' : ''}`} style={percent === null ? undefined : { width: `${percent}%` }} />
          </div>
          <span class="muted small">
            {model.downloadedBytes > 0 ? megabytes(model.downloadedBytes) : 'Ждём начала загрузки'}
            {expected ? ` из ${megabytes(expected)}` : ''}
          </span>
          <Button variant="ghost" onClick={onCancel}>
            Отменить
          </Button>
        </>
      )}
    </div>
  );
}

function Tile({ entry, installed, model, locked, onInstall, onCancel }: {
  entry: CatalogEntry;
  installed: boolean;
  model: ModelState;
  locked: boolean;
  onInstall: () => void;
  onCancel: () => void;
}) {
  const [iconFailed, setIconFailed] = useState(false);
  const running = model.installingCatalogKey === entry.key;
  return (
    <li class={`catalog-tile${running ? ' is-running' : ''}`}>
      <div class="catalog-head">
        {entry.icon && !iconFailed ? (
          <img class="catalog-icon" src={entry.icon} alt="" width={48} height={48} onError={() => setIconFailed(true)} />
        ) : (
          <span class="catalog-icon is-letter" aria-hidden="true">
            {entry.title.slice(0, 1).toUpperCase()}
          </span>
        )}
        <span class="catalog-title">{entry.title}</span>
      </div>
      {installed && (
        <span class="fit-mark is-fit">
          <IconCheck size={16} /> Уже на iPhone
        </span>
      )}
      {running ? (
        <RunningInstall model={model} onCancel={onCancel} />
      ) : (
        <Button variant={installed ? 'secondary' : 'primary'} disabled={locked} onClick={onInstall} aria-label={`Установить ${entry.title}`}>
          {installed ? 'Установить снова' : 'Установить'}
        </Button>
      )}
    </li>
  );
}

export function CatalogScreen() {
  const { model, service, commands, openSection } = useApp();
  const [asking, setAsking] = useState<CatalogEntry | null>(null);
  const price = service.profile?.installPrice ?? null;
  const balance = service.profileLoading ? null : service.balance;
  const [entries, setEntries] = useState<CatalogEntry[] | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [query, setQuery] = useState('');
  const [listError, setListError] = useState(false);
  const [started, setStarted] = useState<string | null>(null);
  const checkWaiting = useRef(false);

  const load = async () => {
    setLoadError(null);
    const r = await commands.send('catalog', 'backend:catalog');
    if (r.ok) setEntries(catalogEntriesOf(r.data));
    else setLoadError(r.message);
  };
  useEffect(() => void load(), []);

  const check = async (list: CatalogEntry[]) => {
    if (!model.selectedDeviceID) return;
    const r = await commands.send('catalog', 'model:installedCatalog', installedCatalogArgs(list));
    const data = (r.ok ? r.data : null) as Record<string, unknown> | null;
    checkWaiting.current = data?.busy === true;
    setListError(data?.error === 'list-failed');
    if (r.ok && installedKeysOf(r.data) === null && !checkWaiting.current) setListError(true);
  };
  // Marks follow the selected phone, and each finished catalog install.
  useEffect(() => {
    if (entries) void check(entries);
  }, [entries, model.selectedDeviceID]);
  const wasInstalling = useRef<string | null>(null);
  useEffect(() => {
    const finished = wasInstalling.current !== null && model.installingCatalogKey === null;
    wasInstalling.current = model.installingCatalogKey;
    if (entries && (finished || (checkWaiting.current && !model.isBusy))) void check(entries);
  }, [model.installingCatalogKey, model.isBusy]);

  const install = async (e: CatalogEntry) => {
    setAsking(null);
    setStarted(e.key);
    await commands.send('catalog', 'model:installCatalog', installCatalogArgs(e));
  };
  const cancel = () => void commands.send('catalog', 'model:cancelDownload');

  const locked = model.installingCatalogKey !== null || model.isBusy || !model.selectedDeviceID || !model.isAuthenticated;
  const shown = entries ? filterCatalog(entries, query) : [];
  const ownOutcome = started !== null && model.installingCatalogKey === null && commands.lastOrigin === 'catalog';
  const installed = new Set(model.installedCatalogKeys);

  return (
    <div class="screen">
      <ScreenTitle lead="Приложения, которые Zezaduv58 ставит в одно нажатие: скачивает из App Store под вашим Apple ID и устанавливает на iPhone.">
        Каталог
      </ScreenTitle>
      {!model.isAuthenticated && (
        <Notice tone="info" actions={<Button onClick={() => openSection('apple')}>Войти в Apple ID</Button>}>
          Чтобы устанавливать приложения, войдите в Apple ID.
        </Notice>
      )}
      {model.isAuthenticated && !model.selectedDeviceID && (
        <Notice tone="info" actions={<Button onClick={() => openSection('iphone')}>Открыть «iPhone»</Button>}>
          Подключите iPhone кабелем и выберите его.
        </Notice>
      )}
      {/* The licence and unavailable sheets of the model are shown over every screen. */}
      {ownOutcome && model.activity.kind === 'failure' && !model.licenseRequired && !model.appUnavailable && (
        <Notice tone="error" live>
          {model.activity.message}
        </Notice>
      )}
      {listError && (
        <Notice tone="warning" actions={<Button icon={<IconRefresh />} onClick={() => entries && void check(entries)}>Проверить снова</Button>}>
          Не удалось прочитать список приложений на iPhone, поэтому отметки «Уже на iPhone» могут быть неполными.
        </Notice>
      )}
      {loadError ? (
        <Card class="empty-card">
          <p>{loadError}</p>
          <div class="actions center">
            <Button variant="primary" icon={<IconRefresh />} onClick={() => void load()}>
              Загрузить снова
            </Button>
          </div>
        </Card>
      ) : entries === null ? (
        <Card class="empty-card">
          <p class="inline-status" role="status">
            <Spinner /> Загружаем каталог…
          </p>
        </Card>
      ) : (
        <Card labelledBy="catalog-list-title">
          <div class="card-title-row">
            <h2 id="catalog-list-title" class="card-title">
              Приложения
            </h2>
            {price !== null && (
              <span class="price-tag" id="catalog-cost">
                Установка — {costLabel(price, balance)}
              </span>
            )}
            <div class="search-row compact" role="search">
              <label class="visually-hidden" for="catalog-query">
                Поиск по названию
              </label>
              <span class="search-icon" aria-hidden="true">
                <IconSearch size={18} />
              </span>
              <input id="catalog-query" class="input" type="search" placeholder="Поиск по названию" value={query} onInput={(e) => setQuery((e.target as HTMLInputElement).value)} />
            </div>
          </div>
          {shown.length === 0 ? (
            <p class="muted" role="status">
              {entries.length === 0 ? 'Каталог пока пуст.' : 'Ничего не найдено. Измените запрос.'}
            </p>
          ) : (
            <ul class="catalog-grid" aria-label="Приложения каталога">
              {shown.map((e) => (
                <Tile
                  key={e.key}
                  entry={e}
                  installed={installed.has(e.key)}
                  model={model}
                  locked={locked}
                  onInstall={() => (installed.has(e.key) ? setAsking(e) : void install(e))}
                  onCancel={cancel}
                />
              ))}
            </ul>
          )}
        </Card>
      )}
      <ReinstallDialog
        open={asking !== null}
        appName={asking?.title ?? ''}
        price={price}
        balance={balance}
        onConfirm={() => asking && void install(asking)}
        onClose={() => setAsking(null)}
      />
    </div>
  );
}
