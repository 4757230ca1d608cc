// First step of the install: get the app from the App Store by id, bundle id
// or store link, and watch it arrive.
import { useState } from 'preact/hooks';
import { parseAppId } from '../app-id';
import { formatBytes, formatElapsed } from '../text';
import { describeVersion, type VersionInfo } from '../versions';
import { AppCard } from './AppCard';
import { useApp } from './context';
import { IconDownload, IconKey, IconLog, IconPhone } from './icons';
import { Button, Card, Notice, Progress, describedBy } from './primitives';
import { VersionPicker } from './VersionPicker';

export const DOWNLOAD_TEXT = {
  needApple: 'Чтобы скачивать приложения из App Store, войдите в свой Apple ID.',
  toolsNotReady: 'Компоненты ещё готовятся. Скачивание станет доступно через несколько секунд.',
  busy: 'Дождитесь окончания текущей операции.',
  firstStage: 'Получаем приложение из App Store…',
  waiting:
    'App Store ещё не начал передачу. Так бывает, особенно при первой загрузке приложения: ждём до двух минут и, если нужно, сами повторим запрос.',
  stopped: 'Загрузка остановлена. Неполный файл удалён.',
} as const;

/** How long the App Store may stay silent before the page explains the wait. */
const WAIT_NOTICE_AFTER_S = 15;

export function DownloadStep({ onNext }: { onNext: () => void }) {
  const { model, commands, openLog, openSection } = useApp();
  const [input, setInput] = useState('');
  const [inputError, setInputError] = useState<string | null>(null);
  const [sentId, setSentId] = useState<string | null>(null);
  // Set when a download ended without a package; the activity line then says why.
  const [ended, setEnded] = useState(false);
  const [cancelAsked, setCancelAsked] = useState(false);
  // The version chosen in the picker (null: the newest) and whether the picker is open.
  const [version, setVersion] = useState<(VersionInfo & { latest: boolean }) | null>(null);
  const [picking, setPicking] = useState(false);
  const chosenApp = parseAppId(input);
  const requesting = commands.pending('model:download');
  const downloading = model.isDownloading || requesting;
  const blocker = !model.isAuthenticated
    ? DOWNLOAD_TEXT.needApple
    : !model.toolsReady
      ? DOWNLOAD_TEXT.toolsNotReady
      : model.isBusy
        ? DOWNLOAD_TEXT.busy
        : null;

  const start = (e?: Event) => {
    e?.preventDefault();
    if (blocker !== null) return;
    const parsed = parseAppId(input);
    if (!parsed.ok) {
      setInputError(parsed.message);
      return;
    }
    setInputError(null);
    setEnded(false);
    setCancelAsked(false);
    setSentId(parsed.id);
    if (input.trim() !== parsed.id) setInput(parsed.id);
    setPicking(false);
    const versionArg = version && !version.latest ? [version.id] : [];
    void commands
      .send('install', 'model:download', parsed.id, ...versionArg)
      .then((r) => setEnded(r.ok && r.data !== true));
  };

  if (downloading) return <DownloadProgress id={sentId} onCancel={() => setCancelAsked(true)} />;

  const failure =
    commands.error('install') ??
    (ended && model.activity.kind === 'failure' ? model.activity.message : null);
  const stopped = ended && cancelAsked && !failure;

  return (
    <>
      <Card labelledBy="download-title" class="form-card">
        <h2 id="download-title" class="card-title">
          Какое приложение установить?
        </h2>
        {failure && (
          <Notice
            tone="error"
            live
            actions={
              <>
                <Button onClick={() => start()} disabled={blocker !== null}>
                  Попробовать снова
                </Button>
                <Button variant="ghost" icon={<IconLog size={18} />} onClick={openLog}>
                  Открыть журнал
                </Button>
              </>
            }
          >
            {failure}
          </Notice>
        )}
        {stopped && <Notice tone="info" live>{DOWNLOAD_TEXT.stopped}</Notice>}
        <form class="stack" noValidate onSubmit={start}>
          <div class="field">
            <label for="app-id">App Store ID, bundle ID или ссылка на приложение</label>
            <div class="input-row">
              <input
                id="app-id"
                class="input"
                autoComplete="off"
                spellcheck={false}
                placeholder="https://apps.apple.com/…/id686449807"
                value={input}
                aria-invalid={inputError ? 'true' : undefined}
                aria-describedby={describedBy('app-id', 'hint', inputError)}
                onInput={(e) => {
                  setInput(e.currentTarget.value);
                  setVersion(null);
                  setPicking(false);
                  if (inputError) setInputError(null);
                }}
              />
              <Button variant="primary" type="submit" icon={<IconDownload />} disabled={blocker !== null}>
                Скачать
              </Button>
            </div>
            {inputError ? (
              <p class="field-error" id="app-id-error" role="alert">
                {inputError}
              </p>
            ) : (
              <p class="field-hint" id="app-id-hint">
                Например, 686449807, ph.telegra.Telegraph или ссылка из App Store («Поделиться» → «Скопировать ссылку»).
              </p>
            )}
          </div>
          {chosenApp.ok && (
            <div class="version-line">
              <span>
                {version && !version.latest ? `${describeVersion(version)}, не последняя` : 'Версия: последняя'}
              </span>
              <Button variant="ghost" onClick={() => setPicking(true)} disabled={blocker !== null}>
                Выбрать другую версию
              </Button>
            </div>
          )}
          {blocker && (
            <Notice
              tone="info"
              actions={
                !model.isAuthenticated && (
                  <Button icon={<IconKey size={18} />} onClick={() => openSection('apple')}>
                    Войти в Apple ID
                  </Button>
                )
              }
            >
              {blocker}
            </Notice>
          )}
        </form>
      </Card>
      {picking && chosenApp.ok && (
        <VersionPicker
          appId={chosenApp.id}
          onPick={(v) => {
            setVersion(v);
            setPicking(false);
          }}
          onClose={() => setPicking(false)}
        />
      )}
      <AppCard>
        <Button variant="primary" icon={<IconPhone size={18} />} onClick={onNext}>
          Далее: установка на iPhone
        </Button>
      </AppCard>
    </>
  );
}

function DownloadProgress({ id, onCancel }: { id: string | null; onCancel: () => void }) {
  const { model, commands } = useApp();
  const [cancelling, setCancelling] = useState(false);
  const bytes = model.downloadedBytes;
  const expected = model.expectedDownloadBytes && model.expectedDownloadBytes > 0 ? model.expectedDownloadBytes : null;
  const fraction = expected ? bytes / expected : null;
  const amount = expected
    ? `${formatBytes(Math.min(bytes, expected))} из ${formatBytes(expected)} · ${Math.round(Math.min(1, fraction!) * 100)} %`
    : bytes > 0
      ? `Скачано ${formatBytes(bytes)}`
      : 'Размер приложения пока неизвестен';
  const waiting = bytes === 0 && model.downloadElapsedSeconds >= WAIT_NOTICE_AFTER_S;

  return (
    <Card labelledBy="download-progress-title">
      <h2 id="download-progress-title" class="card-title">
        Скачиваем приложение{id ? <span class="muted"> · {id}</span> : null}
      </h2>
      <p class="download-stage" role="status">
        {cancelling ? 'Останавливаем загрузку…' : model.downloadStage || DOWNLOAD_TEXT.firstStage}
      </p>
      <Progress label="Загрузка приложения" fraction={bytes > 0 ? fraction : null} />
      <div class="download-figures">
        <span>{amount}</span>
        <span class="muted">Прошло {formatElapsed(model.downloadElapsedSeconds)}</span>
      </div>
      {waiting && <Notice tone="info">{DOWNLOAD_TEXT.waiting}</Notice>}
      <div class="actions">
        <Button
          busy={cancelling}
          onClick={() => {
            setCancelling(true);
            onCancel();
            void commands.send('install', 'model:cancelDownload').then((r) => {
              if (!r.ok) setCancelling(false);
            });
          }}
        >
          Отменить
        </Button>
        <span class="muted small">Неполный файл будет удалён.</span>
      </div>
    </Card>
  );
}
