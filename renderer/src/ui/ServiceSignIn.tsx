// Device sign-in to the service: approve in the browser, the page polls.
import { useApp } from './context';
import { IconExternal } from './icons';
import { LinkBox } from './LinkBox';
import { Button, Card, Notice, ScreenTitle, Spinner } from './primitives';
import { AnnouncementCard } from './AnnouncementCard';

export function ServiceSignIn() {
  const { service, account } = useApp();
  const s = service.signIn;

  if (s.phase === 'checking' || s.phase === 'signedIn') {
    return (
      <div class="screen">
        <ScreenTitle>Аккаунт Zezaduv58</ScreenTitle>
        <p class="inline-status" role="status">
          <Spinner /> Проверяем вход…
        </p>
      </div>
    );
  }

  if (s.phase === 'waiting') return <WaitingForApproval />;

  return (
    <div class="screen">
      <ScreenTitle lead="Баланс, оплата установок и ваши сохранённые файлы привязаны к аккаунту Zezaduv58.">
        Вход в аккаунт Zezaduv58
      </ScreenTitle>
      {service.announcement && <AnnouncementCard />}
      <Card class="signin-card" labelledBy="signin-title">
        <h2 id="signin-title" class="card-title">
          Войдите через браузер
        </h2>
        <p class="muted">
          Мы откроем сайт Zezaduv58 в браузере — подтвердите там вход, и приложение подключится само. Пароль в
          приложение вводить не нужно.
        </p>
        {s.phase === 'signedOut' && s.notice && (
          <Notice tone="warning" live>
            {s.notice}
          </Notice>
        )}
        {s.phase === 'ended' && (
          <Notice tone="error" live>
            {s.message}
          </Notice>
        )}
        <div class="actions">
          <Button variant="primary" busy={s.phase === 'starting'} onClick={() => void account.startLogin()} icon={<IconExternal />}>
            {s.phase === 'starting' ? 'Открываем браузер…' : s.phase === 'ended' ? 'Начать вход заново' : 'Войти через браузер'}
          </Button>
        </div>
      </Card>
    </div>
  );
}

function WaitingForApproval() {
  const { service, account } = useApp();
  const s = service.signIn;
  if (s.phase !== 'waiting') return null;

  return (
    <div class="screen">
      <ScreenTitle lead="Вход завершится сам, как только вы подтвердите его на сайте.">Подтвердите вход в браузере</ScreenTitle>
      <Card labelledBy="approve-title">
        <h2 id="approve-title" class="visually-hidden">
          Подтверждение входа
        </h2>
        <ol class="steps">
          <li>Откройте страницу входа Zezaduv58 в браузере.</li>
          <li>Войдите в аккаунт и нажмите «Подтвердить».</li>
          <li>Вернитесь в приложение — ничего больше делать не нужно.</li>
        </ol>
        {!s.browserOpened && (
          <Notice tone="warning" title="Браузер не открылся автоматически">
            Откройте ссылку ниже вручную или скопируйте её в браузер.
          </Notice>
        )}
        {s.userCode && (
          <p class="user-code">
            Код для проверки: <strong>{s.userCode}</strong>
          </p>
        )}
        <LinkBox id="verification-url" label="Ссылка для входа" url={s.url} />
        <div class="waiting-row">
          <p class="inline-status" role="status">
            <Spinner /> Ждём подтверждения…
          </p>
          <Button variant="ghost" onClick={() => void account.cancelLogin()}>
            Отменить вход
          </Button>
        </div>
        {s.trouble && <Notice tone="warning">{s.trouble}</Notice>}
      </Card>
    </div>
  );
}
