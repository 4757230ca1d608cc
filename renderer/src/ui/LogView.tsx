// The operation log with its two actions: copy for support, and clear.
import { type ComponentChildren, Fragment } from 'preact';
import { logLines } from '../log-lines';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { useApp } from './context';
import { IconCopy, IconTrash } from './icons';
import { Button } from './primitives';

const COPY_FAILED = 'Не удалось скопировать. Выделите текст журнала и нажмите Ctrl+C.';

export function LogView({
  compact = false,
  heading,
  trailing,
}: {
  compact?: boolean;
  /** Given the copy feedback (or null), so that a heading can show it in a place of its own. */
  heading?: (feedback: ComponentChildren) => ComponentChildren;
  trailing?: ComponentChildren;
}) {
  const { model, commands } = useApp();
  const text = model.downloadLog;
  const pre = useRef<HTMLPreElement>(null);
  const stick = useRef(true);
  const [feedback, setFeedback] = useState<{ ok: boolean; text: string } | null>(null);

  // Follow new lines unless the reader scrolled up to read older ones.
  useLayoutEffect(() => {
    const el = pre.current;
    if (el && stick.current) el.scrollTop = el.scrollHeight;
  }, [text]);

  useEffect(() => {
    if (!feedback?.ok) return;
    const timer = setTimeout(() => setFeedback(null), 2500);
    return () => clearTimeout(timer);
  }, [feedback]);

  const onScroll = () => {
    const el = pre.current;
    if (el) stick.current = el.scrollHeight - el.scrollTop - el.clientHeight < 24;
  };

  const selectAll = () => {
    const el = pre.current;
    const sel = window.getSelection();
    if (!el || !sel) return;
    const range = document.createRange();
    range.selectNodeContents(el);
    sel.removeAllRanges();
    sel.addRange(range);
    el.focus();
  };

  const copy = async () => {
    const result = await commands.send('log', 'model:copyLog');
    if (result.ok && result.data === true) setFeedback({ ok: true, text: 'Журнал скопирован' });
    else {
      setFeedback({ ok: false, text: result.ok ? COPY_FAILED : result.message });
      selectAll();
    }
  };

  const clear = async () => {
    await commands.send('log', 'model:clearLog');
    setFeedback(null);
  };

  const empty = text.trim() === '';
  const shownFeedback = feedback && <span class={feedback.ok ? 'ok' : 'bad'}>{feedback.text}</span>;
  return (
    <div class={`logview${compact ? ' logview-compact' : ''}`}>
      <div class="logview-bar">
        {heading ? heading(shownFeedback) : null}
        <span class="logview-feedback" role="status" aria-live="polite" title={feedback?.text}>
          {!heading && shownFeedback}
        </span>
        <Button
          icon={<IconCopy size={18} />}
          disabled={empty}
          busy={commands.pending('model:copyLog')}
          onClick={() => void copy()}
        >
          Скопировать
        </Button>
        <Button variant="ghost" icon={<IconTrash size={18} />} disabled={empty} onClick={() => void clear()}>
          Очистить
        </Button>
        {trailing}
      </div>
      {empty ? (
        <p class="logview-empty">Журнал пуст. Здесь появятся подробности операций — их можно скопировать и отправить в поддержку.</p>
      ) : (
        <pre
          ref={pre}
          class="logview-text"
          tabIndex={0}
          role="log"
          aria-label="Журнал операций"
          onScroll={onScroll}
        >
          {logLines(text).map((line, i) => (
            <Fragment key={i}>
              {i > 0 && '\n'}
              <span class={line.tool ? 'log-tool' : undefined}>{line.text}</span>
            </Fragment>
          ))}
        </pre>
      )}
    </div>
  );
}
