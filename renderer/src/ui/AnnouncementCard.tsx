import { useApp } from './context';
import { IconExternal, IconMegaphone } from './icons';

export function AnnouncementCard() {
  const { service, account } = useApp();
  const a = service.announcement;
  if (!a) return null;
  return (
    <aside class={`announcement announcement-${a.tone}`} aria-label="Объявление">
      <span class="announcement-icon">
        <IconMegaphone />
      </span>
      <div>
        {a.title && <p class="announcement-title">{a.title}</p>}
        <p class="announcement-text">{a.text}</p>
        {a.url && (
          <button type="button" class="link-button" onClick={() => void account.openLink(a.url!)}>
            Подробнее <IconExternal size={14} />
          </button>
        )}
      </div>
    </aside>
  );
}
