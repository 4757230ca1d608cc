// The downloaded app: what it is, where it lies, and what to do with it next.
import type { ComponentChildren } from 'preact';
import { downloadedApp } from '../ipa-info';
import { useApp } from './context';
import { IconApp, IconFolder } from './icons';
import { Button, Card } from './primitives';
import { SaveToCabinet } from './SaveToCabinet';

export function AppCard({ title = 'Скачанное приложение', children }: { title?: string; children?: ComponentChildren }) {
  const { model, commands } = useApp();
  const app = downloadedApp(model);
  if (!app) return null;
  const facts: [string, string | null][] = [
    ['Версия', app.version],
    ['Bundle ID', app.bundleID],
    ['Нужна iOS', app.minimumIOS ? `${app.minimumIOS} или новее` : null],
  ];
  return (
    <Card class="app-card" labelledBy="app-card-title">
      <p class="card-kicker">{title}</p>
      <div class="app-head">
        <span class="app-icon">
          <IconApp size={28} />
        </span>
        <h2 id="app-card-title" class="card-title app-name" title={app.name}>
          {app.name}
        </h2>
      </div>
      <dl class="facts">
        {facts.map(([k, v]) => (
          <div class="fact" key={k}>
            <dt>{k}</dt>
            <dd class={k === 'Bundle ID' ? 'mono' : undefined}>{v ?? '—'}</dd>
          </div>
        ))}
      </dl>
      <div class="actions">
        <Button variant="ghost" icon={<IconFolder size={18} />} onClick={() => void commands.send('install', 'model:revealIPA')}>
          Показать в папке
        </Button>
        <SaveToCabinet />
        {children}
      </div>
    </Card>
  );
}
