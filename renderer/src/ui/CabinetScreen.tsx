// «Мои IPA-файлы»: the files saved to the cloud cabinet, each installable on
// the iPhone or downloadable to this computer; every fetch is paid once.
import { useEffect, useState } from 'preact/hooks';
import { fetchFailureText, fetchedFor, formatSavedDate, packagesOf, type SavedPackage } from '../cabinet';
import { costLabel, isInsufficientFunds } from '../prices';
import { formatBytes } from '../text';
import { useApp } from './context';
import { InsufficientFunds } from './InsufficientFunds';
import { IconApp, IconCloud, IconDownload, IconPhone, IconRefresh } from './icons';
import { Button, Card, Notice, Progress, ScreenTitle, Spinner } from './primitives';

export const CABINET_TEXT = {
  emptyTitle: 'Здесь пока пусто',
  emptyHelp:
    'Скачайте приложение в разделе «Установка» и нажмите «Сохранить в кабинет» на его карточке. Сохранённый файл можно установить на iPhone позже — без новой загрузки из App Store.',
  signedOut: 'Войдите в аккаунт Zezaduv58, чтобы увидеть сохранённые файлы.',
} as const;

function facts(p: SavedPackage): string {
  const parts = [p.version ? `Версия ${p.version}` : null, p.size !== null ? formatBytes(p.size) : null, p.createdAt !== null ? `сохранён ${formatSavedDate(p.createdAt)}` : null];
  return parts.filter((x) => x !== null).join(' · ');
}

function Row({ p, fetching, cost, onInstall, onDownload, busy }: { p: SavedPackage; fetching: boolean; cost: string | null; onInstall(): void; onDownload(): void; busy: { install: boolean; download: boolean; blocked: boolean } }) {
  const { model } = useApp();
  const fraction = p.size ? model.downloadedBytes / p.size : null;
  const costId = `fetch-cost-${p.id}`;
  return (
    <li class="saved-row">
      <span class="app-icon">
        <IconApp size={24} />
      </span>
      <div class="saved-text">
        <span class="saved-name" title={p.name}>
          {p.name}
        </span>
        <span class="muted small">{facts(p)}</span>
        {fetching && (
          <div class="saved-progress">
            <Progress label={`Получаем ${p.name} из кабинета`} fraction={fraction} />
            <span class="muted small">
              Получаем файл из кабинета… {formatBytes(model.downloadedBytes)}
              {p.size ? ` из ${formatBytes(p.size)}` : ''}
            </span>
          </div>
        )}
      </div>
      <div class="actions saved-actions">
        <Button variant="primary" icon={<IconPhone size={18} />} busy={busy.install} disabled={busy.blocked} aria-describedby={cost ? costId : undefined} onClick={onInstall}>
          Установить на iPhone
        </Button>
        <Button variant="secondary" icon={<IconDownload size={18} />} busy={busy.download} disabled={busy.blocked && !busy.download} aria-describedby={cost ? costId : undefined} onClick={onDownload}>
          Скачать на компьютер
        </Button>
        {cost && (
          <span id={costId} class="price-tag" title="Каждое скачивание из кабинета оплачивается отдельно">
            {cost}
          </span>
        )}
      </div>
    </li>
  );
}

export function CabinetScreen() {
  const { model, service, commands, savedPackages, setSavedPackages, openSection, setPrepaidFile } = useApp();
  const signedIn = service.signIn.phase === 'signedIn';
  const [installing, setInstalling] = useState<string | null>(null);
  const [downloading, setDownloading] = useState<string | null>(null);
  const [saved, setSaved] = useState<{ name: string; path: string } | null>(null);
  // The package whose fetch for the phone has just answered, until its outcome is read.
  const [fetched, setFetched] = useState<string | null>(null);
  const loading = commands.pending('model:ipaPackages');

  const load = async () => {
    const r = await commands.send('cabinet', 'model:ipaPackages');
    if (r.ok) setSavedPackages(packagesOf(r.data));
  };
  useEffect(() => {
    if (signedIn) void load();
  }, [signedIn]);

  const install = async (p: SavedPackage) => {
    setSaved(null);
    setInstalling(p.id);
    const r = await commands.send('cabinet', 'model:installSavedIpa', p.id);
    setInstalling(null);
    if (r.ok) setFetched(p.id);
  };
  // Only this very file, fetched and verified, leads on to the iPhone step;
  // a failed fetch stays here with its error.
  useEffect(() => {
    if (fetched === null || model.isBusy) return;
    setFetched(null);
    if (model.activity.kind === 'success' && model.step === 'device' && fetchedFor(fetched, model.downloadedIPA)) {
      setPrepaidFile(model.downloadedIPA);
      openSection('install');
    }
  }, [fetched, model]);
  const download = async (p: SavedPackage) => {
    setSaved(null);
    setDownloading(p.id);
    const r = await commands.send('cabinet', 'model:downloadSavedIpa', p.id);
    setDownloading(null);
    if (r.ok && r.data && typeof r.data === 'object') {
      const d = r.data as Record<string, unknown>;
      if (typeof d.path === 'string') setSaved({ name: typeof d.name === 'string' ? d.name : p.name, path: d.path });
    }
  };

  const fetchPrice = service.profile?.fetchPrice ?? null;
  const failed =
    commands.error('cabinet') ??
    (commands.lastOrigin === 'cabinet' && model.activity.kind === 'failure' && !model.isBusy ? model.activity.message : null);
  const failure = failed === null ? null : fetchFailureText(failed, model.pendingSettlements);

  let body;
  if (!signedIn) {
    body = (
      <Card class="empty-card">
        <span class="empty-icon">
          <IconCloud size={34} />
        </span>
        <p class="muted">{CABINET_TEXT.signedOut}</p>
        <div class="actions center">
          <Button variant="primary" onClick={() => openSection('account')}>
            Войти в аккаунт
          </Button>
        </div>
      </Card>
    );
  } else if (savedPackages === null) {
    body = (
      <Card class="empty-card">
        <p class="inline-status" role="status">
          <Spinner /> Загружаем список файлов…
        </p>
      </Card>
    );
  } else if (savedPackages.length === 0) {
    body = (
      <Card class="empty-card" labelledBy="cabinet-empty-title">
        <span class="empty-icon">
          <IconCloud size={34} />
        </span>
        <h2 id="cabinet-empty-title" class="card-title">
          {CABINET_TEXT.emptyTitle}
        </h2>
        <p class="muted">{CABINET_TEXT.emptyHelp}</p>
        <div class="actions center">
          <Button variant="primary" icon={<IconDownload size={18} />} onClick={() => openSection('install')}>
            Перейти к установке
          </Button>
        </div>
      </Card>
    );
  } else {
    const blocked = model.isBusy || installing !== null;
    const balance = service.profileLoading ? null : service.balance;
    body = (
      <Card labelledBy="cabinet-list-title">
        <div class="card-title-row">
          <h2 id="cabinet-list-title" class="card-title">
            Сохранённые файлы
          </h2>
          <Button variant="ghost" icon={<IconRefresh size={18} />} busy={loading} onClick={() => void load()}>
            Обновить
          </Button>
        </div>
        <ul class="saved-list">
          {savedPackages.map((p) => (
            <Row
              key={p.id}
              p={p}
              fetching={installing === p.id && model.isDownloading}
              cost={costLabel(p.price ?? fetchPrice, balance)}
              busy={{ install: installing === p.id, download: downloading === p.id, blocked }}
              onInstall={() => void install(p)}
              onDownload={() => void download(p)}
            />
          ))}
        </ul>
        <p class="muted small">Каждое скачивание из кабинета оплачивается отдельно; если файл не дошёл целым, деньги возвращаются на баланс.</p>
      </Card>
    );
  }

  return (
    <div class="screen">
      <ScreenTitle lead="Приложения, сохранённые на сервере Zezaduv58. Их можно установить на iPhone без новой загрузки из App Store.">Мои IPA-файлы</ScreenTitle>
      {failure && isInsufficientFunds(failure) && <InsufficientFunds price={fetchPrice} what="скачивание из кабинета" />}
      {failure && !isInsufficientFunds(failure) && (
        <Notice tone="error" live>
          {failure}
        </Notice>
      )}
      {saved && (
        <Notice tone="success" live title="Файл сохранён на компьютер">
          {saved.name} — в папке «Загрузки»: <span class="mono">{saved.path}</span>
        </Notice>
      )}
      {body}
    </div>
  );
}
