// A link the user may have to open by hand: shown in full, with copy and open.
import { useState } from 'preact/hooks';
import { useApp } from './context';
import { IconCopy, IconExternal } from './icons';
import { Button } from './primitives';

export function LinkBox({ id, label, url, openLabel = 'Открыть' }: { id: string; label: string; url: string; openLabel?: string }) {
  const { account } = useApp();
  const [note, setNote] = useState<{ ok: boolean; text: string } | null>(null);
  const open = async () => {
    const error = await account.openLink(url);
    setNote(error ? { ok: false, text: error } : { ok: true, text: 'Ссылка открыта в браузере' });
  };
  const copy = async () => {
    const error = await account.copyText(url);
    setNote(error ? { ok: false, text: error } : { ok: true, text: 'Ссылка скопирована' });
  };
  return (
    <div class="link-box">
      <label for={id} class="link-label">
        {label}
      </label>
      <div class="link-row">
        <input id={id} class="input mono" readOnly value={url} onFocus={(e) => e.currentTarget.select()} />
        <Button icon={<IconCopy size={18} />} onClick={() => void copy()}>
          Копировать
        </Button>
        <Button icon={<IconExternal size={18} />} onClick={() => void open()}>
          {openLabel}
        </Button>
      </div>
      <p class={`link-note ${note ? (note.ok ? 'ok' : 'bad') : ''}`} role="status" aria-live="polite">
        {note?.text}
      </p>
    </div>
  );
}
