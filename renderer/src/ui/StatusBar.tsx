// The activity line: what the application is doing now, or how it ended.
import { useApp } from './context';
import { IconAlert, IconCheck } from './icons';
import { Spinner } from './primitives';

export function StatusBar({ onOpenLog, logOpen }: { onOpenLog: () => void; logOpen: boolean }) {
  const { model } = useApp();
  const { kind, message } = model.activity;
  const shown = kind !== 'idle' && message !== '';
  return (
    <footer class={`statusbar kind-${shown ? kind : 'idle'}`}>
      <div class="statusbar-line" role="status" aria-live="polite" aria-atomic="true" data-kind={kind}>
        {shown && (
          <>
            <span class="statusbar-icon">
              {kind === 'working' ? <Spinner /> : kind === 'success' ? <IconCheck size={18} /> : <IconAlert size={18} />}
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
