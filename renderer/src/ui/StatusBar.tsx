// The status line: the model's activity or the account's latest event,
// whichever came last. A success fades after a while so that it never
// contradicts what the page asks for later.
import { useEffect, useState } from 'preact/hooks';
import type { ActivityKind } from '../model-state';
import { useApp } from './context';
import { IconAlert, IconCheck, IconInfo } from './icons';
import { Spinner } from './primitives';

/** How long a success stays on the line. */
export const SUCCESS_FADE_MS = 6000;

type LineKind = ActivityKind | 'info';

/** A failure that only says the service's server could not be reached. */
export function isOfflineMessage(message: string): boolean {
  return /нет связи с сервером|сервер zezaduv58 не отвечает|сервер недоступен/i.test(message);
}

export function StatusBar({ onOpenLog, logOpen }: { onOpenLog: () => void; logOpen: boolean }) {
  const { model, service, commands } = useApp();
  const [line, setLine] = useState<{ kind: LineKind; message: string }>(model.activity);
  const [faded, setFaded] = useState(false);
  const show = (next: { kind: LineKind; message: string }) => {
    setLine(next);
    setFaded(false);
  };
  useEffect(() => show(model.activity), [model.activity.kind, model.activity.message]);
  // A request a screen made and the application refused says the same here as on the screen.
  useEffect(() => {
    if (commands.lastFailure) show({ kind: 'failure', message: commands.lastFailure.message });
  }, [commands.lastFailure?.seq]);
  useEffect(() => {
    const status = service.status;
    if (!status) return;
    if (status.kind !== 'reachable') show({ kind: status.kind, message: status.message });
    // The server has just answered: a line that says it cannot be reached is no longer true.
    else if (line.kind === 'failure' && isOfflineMessage(line.message)) show({ kind: 'idle', message: '' });
  }, [service.status?.seq]);
  useEffect(() => {
    if (line.kind !== 'success' && line.kind !== 'info') return;
    const timer = setTimeout(() => setFaded(true), SUCCESS_FADE_MS);
    return () => clearTimeout(timer);
  }, [line]);

  const { kind, message } = line;
  const shown = kind !== 'idle' && message !== '' && !faded;
  return (
    <footer class={`statusbar kind-${shown ? kind : 'idle'}`}>
      <div class="statusbar-line" role="status" aria-live="polite" aria-atomic="true" data-kind={shown ? kind : 'idle'}>
        {shown && (
          <>
            <span class="statusbar-icon">
              {kind === 'working' ? (
                <Spinner />
              ) : kind === 'success' ? (
                <IconCheck size={18} />
              ) : kind === 'info' ? (
                <IconInfo size={18} />
              ) : (
                <IconAlert size={18} />
              )}
            </span>
            <span class="statusbar-text" title={message}>
              {message}
            </span>
          </>
        )}
        {!shown && <span class="statusbar-text muted">{model.isBusy ? 'Выполняется операция…' : 'Готово к работе'}</span>}
      </div>
      {kind === 'failure' && shown && !logOpen && (
        <button type="button" class="link-button" onClick={onOpenLog}>
          Подробности в журнале
        </button>
      )}
    </footer>
  );
}
