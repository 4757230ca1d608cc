// The Apple ID panel: sign-in, the two-factor code, and sign-out.
import { useEffect, useRef, useState } from 'preact/hooks';
import { ConfirmDialog } from './ConfirmDialog';
import { useApp } from './context';
import { IconCheck, IconPhone } from './icons';
import { Button, Card, Notice, ScreenTitle, Spinner, describedBy } from './primitives';

export const APPLE_TEXT = {
  unreachable:
    'Не удаётся связаться с серверами Apple. Проверьте подключение к интернету, отключите VPN или прокси и попробуйте снова.',
  missingCredentials: 'Введите Apple ID и пароль.',
  badCode: 'Введите шестизначный код подтверждения.',
  toolsNotReady: 'Компоненты ещё готовятся. Вход станет доступен через несколько секунд.',
  busy: 'Дождитесь окончания текущей операции.',
} as const;

/** The activity line's failure, when the Apple ID panel caused it. */
function useOwnFailure(): string | null {
  const { model, commands } = useApp();
  if (commands.lastOrigin !== 'apple') return commands.error('apple');
  if (model.activity.kind === 'failure' && !model.isBusy) return model.activity.message;
  return commands.error('apple');
}

export function AppleScreen() {
  const { model } = useApp();
  if (model.isAuthenticated) return <AppleSignedIn />;
  if (model.needsTwoFactorCode) return <AppleCode />;
  return <AppleSignInForm />;
}

function AppleSignInForm() {
  const { model, commands } = useApp();
  const [email, setEmail] = useState(model.accountEmail);
  const [password, setPassword] = useState('');
  const [inputError, setInputError] = useState<string | null>(null);
  const signingIn = commands.pending('model:appleLogin');
  const ownFailure = useOwnFailure();
  const failure = signingIn ? null : ownFailure;
  const blocked = !model.toolsReady || (model.isBusy && !signingIn);

  const submit = (e: Event) => {
    e.preventDefault();
    if (email.trim() === '' || password === '') {
      setInputError(APPLE_TEXT.missingCredentials);
      return;
    }
    setInputError(null);
    void commands.send('apple', 'model:appleLogin', email.trim(), password).then(() => setPassword(''));
  };

  return (
    <div class="screen">
      <ScreenTitle lead="Через Apple ID приложения скачиваются из App Store. Вход выполняет Apple, пароль не сохраняется в Zezaduv58.">
        Apple ID
      </ScreenTitle>
      <Card labelledBy="apple-form-title" class="form-card">
        <h2 id="apple-form-title" class="card-title">
          Вход в Apple ID
        </h2>
        {model.appleUnreachable && !signingIn && (
          <Notice tone="warning" title={failure ?? 'Apple недоступна'} live>
            {APPLE_TEXT.unreachable}
          </Notice>
        )}
        {failure && !model.appleUnreachable && (
          <Notice tone="error" live>
            {failure}
          </Notice>
        )}
        <form onSubmit={submit} class="stack" noValidate>
          <div class="field">
            <label for="apple-email">Apple ID (e-mail)</label>
            <input
              id="apple-email"
              class="input"
              type="email"
              autoComplete="username"
              spellcheck={false}
              value={email}
              disabled={signingIn}
              aria-invalid={inputError && email.trim() === '' ? 'true' : undefined}
              onInput={(e) => setEmail(e.currentTarget.value)}
            />
          </div>
          <div class="field">
            <label for="apple-password">Пароль</label>
            <input
              id="apple-password"
              class="input"
              type="password"
              autoComplete="current-password"
              value={password}
              disabled={signingIn}
              aria-invalid={inputError && password === '' ? 'true' : undefined}
              aria-describedby={describedBy('apple-password', undefined, inputError)}
              onInput={(e) => setPassword(e.currentTarget.value)}
            />
            {inputError && (
              <p class="field-error" id="apple-password-error" role="alert">
                {inputError}
              </p>
            )}
          </div>
          {signingIn && (
            <p class="inline-status" role="status">
              <Spinner /> Входим в Apple ID… Первый вход может занять несколько минут.
            </p>
          )}
          {!signingIn && !blocked && (
            <p class="muted small">Если для Apple ID включена двухфакторная проверка, после входа введите код с доверенного устройства.</p>
          )}
          {!signingIn && blocked && (
            <p class="muted small" role="status">
              {model.toolsReady ? APPLE_TEXT.busy : APPLE_TEXT.toolsNotReady}
            </p>
          )}
          <div class="actions">
            <Button variant="primary" type="submit" busy={signingIn} disabled={blocked}>
              {signingIn ? 'Входим…' : 'Войти'}
            </Button>
          </div>
        </form>
      </Card>
    </div>
  );
}

function AppleCode() {
  const { model, commands } = useApp();
  const [code, setCode] = useState('');
  const [inputError, setInputError] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const checking = model.isSubmittingTwoFactorCode || commands.pending('model:submitCode');
  const ownFailure = useOwnFailure();
  const failure = checking ? null : ownFailure;
  const [sentFor, setSentFor] = useState<string | null>(null);
  const [rejected, setRejected] = useState(false);

  useEffect(() => {
    input.current?.focus();
  }, []);
  // A wrong code brings the field back: clear it for the next try.
  useEffect(() => {
    if (!checking && sentFor !== null) {
      setCode('');
      setSentFor(null);
      setRejected(true);
      input.current?.focus();
    }
  }, [checking]);

  const send = (value: string) => {
    if (!/^\d{6}$/.test(value)) {
      setInputError(APPLE_TEXT.badCode);
      return;
    }
    setInputError(null);
    setRejected(false);
    setSentFor(value);
    void commands.send('apple', 'model:submitCode', value);
  };

  return (
    <div class="screen">
      <ScreenTitle lead={`Apple отправила код на ваше доверенное устройство${model.accountEmail ? ` (${model.accountEmail})` : ''}.`}>
        Код подтверждения
      </ScreenTitle>
      <Card labelledBy="code-title" class="form-card">
        <h2 id="code-title" class="card-title">
          Введите шестизначный код
        </h2>
        {failure && model.activity.kind === 'failure' ? (
          <Notice tone="error" live>
            {failure}
          </Notice>
        ) : (
          rejected && (
            <Notice tone="warning" live>
              Apple не приняла код. Проверьте его и введите снова — или дождитесь нового кода.
            </Notice>
          )
        )}
        <form
          class="stack"
          noValidate
          onSubmit={(e) => {
            e.preventDefault();
            send(code.trim());
          }}
        >
          <div class={`field${inputError ? ' has-error' : ''}`}>
            <label for="apple-code">Код из шести цифр</label>
            <input
              id="apple-code"
              ref={input}
              class="input code-input"
              inputMode="numeric"
              autoComplete="one-time-code"
              maxLength={6}
              placeholder="••••••"
              value={code}
              disabled={checking}
              aria-invalid={inputError ? 'true' : undefined}
              aria-describedby={describedBy('apple-code', 'code', inputError)}
              onInput={(e) => {
                const digits = e.currentTarget.value.replace(/\D/g, '').slice(0, 6);
                setCode(digits);
                if (inputError) setInputError(null);
                if (digits.length === 6 && !checking) send(digits);
              }}
            />
            {inputError ? (
              <p class="field-error" id="apple-code-error" role="alert">
                {inputError}
              </p>
            ) : (
              <p class="field-hint" id="apple-code-hint">
                Код проверится сразу после ввода последней цифры.
              </p>
            )}
          </div>
          {checking && (
            <p class="inline-status" role="status">
              <Spinner /> Проверяем код…
            </p>
          )}
          <div class="actions">
            <Button variant="primary" type="submit" busy={checking}>
              Подтвердить
            </Button>
            <Button variant="ghost" disabled={checking} onClick={() => void commands.send('apple', 'model:cancelLogin')}>
              Отменить вход
            </Button>
          </div>
        </form>
      </Card>
    </div>
  );
}

function AppleSignedIn() {
  const { model, commands, openSection } = useApp();
  const [confirm, setConfirm] = useState(false);
  const leaving = commands.pending('model:appleLogout');
  const failure = useOwnFailure();
  return (
    <div class="screen">
      <ScreenTitle lead="Через этот Apple ID приложения скачиваются из App Store.">Apple ID</ScreenTitle>
      <Card labelledBy="apple-ok-title" class="form-card">
        <div class="connected">
          <span class="connected-icon">
            <IconCheck size={28} />
          </span>
          <div>
            <h2 id="apple-ok-title" class="card-title">
              Apple ID подключён
            </h2>
            <p class="connected-email">{model.accountEmail || 'Apple ID'}</p>
          </div>
        </div>
        {failure && model.activity.kind === 'failure' && (
          <Notice tone="error" live>
            {failure}
          </Notice>
        )}
        <div class="actions">
          <Button variant="primary" icon={<IconPhone />} onClick={() => openSection('iphone')}>
            Далее: iPhone
          </Button>
          <Button variant="ghost" busy={leaving} disabled={model.isBusy && !leaving} onClick={() => setConfirm(true)}>
            Выйти из Apple ID
          </Button>
        </div>
        {model.isBusy && !leaving && <p class="muted small">{APPLE_TEXT.busy}</p>}
      </Card>
      <ConfirmDialog
        open={confirm}
        title="Выйти из Apple ID?"
        confirmLabel="Выйти"
        danger
        onClose={() => setConfirm(false)}
        onConfirm={() => {
          setConfirm(false);
          void commands.send('apple', 'model:appleLogout');
        }}
      >
        Сессия Apple ID будет удалена с этого компьютера. Чтобы скачивать приложения, нужно будет войти снова.
      </ConfirmDialog>
    </div>
  );
}
