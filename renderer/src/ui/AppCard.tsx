// The downloaded app: what it is, where it lies, and what to do with it next.
import type { ComponentChildren } from 'preact';
import { downloadedApp } from '../ipa-info';
import { describeVersion } from '../versions';
import { useApp } from './context';
import { IconApp, IconFolder } from './icons';
import { Button, Card } from './primitives';
import { SaveToCabinet } from './SaveToCabinet';

export function AppCard({ title = 'Скачанное приложение', children }: { title?: string; children?: ComponentChildren }) {
  const { model, commands } = useApp();
  const app = downloadedApp(model);
  if (!app) return null;
  // A version chosen instead of the newest says so, with its date; only for
  // the file of that version (a package from the cabinet may have replaced it).
  const chosen = model.downloadedVersion && model.downloadedIPA?.includes(`-${model.downloadedVersion.id}.ipa`) ? model.downloadedVersion : null;
  const version =
    chosen && !chosen.latest
      ? `${describeVersion({ displayVersion: chosen.displayVersion ?? app.version ?? chosen.id, releaseDate: chosen.releaseDate }).replace(/^Версия /, '')}, не последняя`
      : app.version;
  const facts: [string, string | null][] = [
    ['Версия', version],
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
