// Shown when the service refuses this version of the application.
import { useState } from 'preact/hooks';
import { useApp } from './context';
import { Button, Notice } from './primitives';

const MANUAL_UPDATE = 'Установите новую версию Zezaduv58 с сайта сервиса, затем перезапустите приложение.';

export function UpdateBanner() {
  const { service, commands } = useApp();
  const [note, setNote] = useState<string | null>(null);
  if (!service.updateRequired) return null;

  const check = async () => {
    const result = await commands.send('log', 'update:check');
    const data = result.ok ? (result.data as { supported?: unknown; available?: unknown } | null) : null;
    if (data?.supported === true && data.available === true) {
      const install = await commands.send('log', 'update:install');
      if (!install.ok) setNote(install.message);
    } else setNote(result.ok ? MANUAL_UPDATE : result.message);
  };

  return (
    <Notice
      tone="warning"
      title="Нужна новая версия Zezaduv58"
      live
      actions={
        <Button busy={commands.pending('update:check') || commands.pending('update:install')} onClick={() => void check()}>
          Проверить обновление
        </Button>
      }
    >
      <p>{service.updateRequired}</p>
      {note && <p class="small">{note}</p>}
    </Notice>
  );
}
