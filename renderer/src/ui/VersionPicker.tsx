// The older versions of the chosen app, newest first: a screen of rows at a
// time, each row's number and date asked for only once it is shown.
import { useEffect, useMemo, useState } from 'preact/hooks';
import { describeVersion, limiter, type VersionInfo } from '../versions';
import { useApp } from './context';
import { Button, Card, Notice, Spinner } from './primitives';

/** Rows shown at first and added by «Показать ещё». */
const PAGE = 10;
/** Version queries at once: the rest wait their turn. */
const AT_ONCE = 3;

type Row = VersionInfo | 'loading' | 'failed';

export function VersionPicker({
  appId,
  onPick,
  onClose,
}: {
  appId: string;
  onPick: (v: VersionInfo & { latest: boolean }) => void;
  onClose: () => void;
}) {
  const { commands } = useApp();
  const [ids, setIds] = useState<string[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [shown, setShown] = useState(PAGE);
  const [rows, setRows] = useState<Record<string, Row>>({});
  const run = useMemo(() => limiter(AT_ONCE), [appId]);

  useEffect(() => {
    let live = true;
    setIds(null);
    setError(null);
    void commands.send('background', 'model:listVersions', appId).then((r) => {
      if (!live) return;
      if (!r.ok) setError(r.message);
      else setIds(((r.data as { versions?: string[] }).versions ?? []).filter((v) => typeof v === 'string'));
    });
    return () => {
      live = false;
      // Leaving the list stops what still runs for it.
      void commands.send('background', 'model:cancelVersions');
    };
  }, [appId]);

  useEffect(() => {
    if (!ids) return;
    for (const id of ids.slice(0, shown)) {
      if (rows[id]) continue;
      setRows((r) => ({ ...r, [id]: 'loading' }));
      void run(() => commands.send('background', 'model:versionInfo', appId, id)).then((r) =>
        setRows((all) => ({ ...all, [id]: r.ok ? (r.data as VersionInfo) : 'failed' })),
      );
    }
  }, [ids, shown]);

  return (
    <Card labelledBy="versions-title" class="version-picker">
      <h2 id="versions-title" class="card-title">
        Версии приложения
      </h2>
      {error && <Notice tone="error" live>{error}</Notice>}
      {!ids && !error && (
        <p class="muted" role="status">
          <Spinner /> Получаем список версий из App Store…
        </p>
      )}
      {ids && (
        <ul class="version-list" aria-label="Версии, сначала новые">
          {ids.slice(0, shown).map((id, i) => {
            const row = rows[id];
            const info = typeof row === 'object' ? row : null;
            return (
              <li key={id} class="version-row">
                <span>
                  {info ? describeVersion(info) : row === 'failed' ? 'Не удалось узнать' : 'Загружаем сведения…'}
                  {i === 0 && <span class="muted"> · последняя</span>}
                  <span class="muted small"> · № {id}</span>
                </span>
                <Button
                  disabled={!info}
                  onClick={() => info && onPick({ ...info, latest: i === 0 })}
                  aria-label={`Выбрать ${info ? describeVersion(info) : id}`}
                >
                  Выбрать
                </Button>
              </li>
            );
          })}
        </ul>
      )}
      <div class="actions">
        {ids && shown < ids.length && <Button onClick={() => setShown((n) => n + PAGE)}>Показать ещё</Button>}
        <Button variant="ghost" onClick={onClose}>
          Закрыть
        </Button>
      </div>
    </Card>
  );
}
