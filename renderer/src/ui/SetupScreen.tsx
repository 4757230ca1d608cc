// The first screen: components are being prepared, or preparing failed.
import { useState } from 'preact/hooks';
import { useApp } from './context';
import { IconAlert, IconRefresh } from './icons';
import { LogView } from './LogView';
import { Button, Notice, Progress } from './primitives';
import { Brand } from './Brand';

// The App Store tool is not in any package: on Linux the user adds his own
// build with one command.
const NO_APPSTORE_TOOL = 'нет компонента для работы с App Store';
export const ADD_IPATOOL_HINT =
  'Добавьте свою сборку ipatool командой в терминале, затем закройте Zezaduv58 и откройте снова:';
export const ADD_IPATOOL_COMMAND = 'zezaduv58 --add-ipatool ПУТЬ_К_IPATOOL';

export function SetupScreen({ loaded }: { loaded: boolean }) {
  const { model, commands } = useApp();
  const [showLog, setShowLog] = useState(false);
  const { activity, isBusy } = model;
  const failed = loaded && !isBusy && activity.kind === 'failure';
  const retrying = commands.pending('model:prepare');
  const rpcError = commands.error('setup');

  return (
    <div class="setup">
      <div class="setup-card" role="region" aria-labelledby="setup-title">
        <Brand large />
        {failed ? (
          <>
            <div class="setup-state setup-failed">
              <span class="setup-icon">
                <IconAlert size={28} />
              </span>
              <h1 id="setup-title">Не удалось подготовить Zezaduv58</h1>
              <p class="setup-message" role="alert">
                {activity.message}
              </p>
              {activity.message.includes(NO_APPSTORE_TOOL) && (
                <>
                  <p class="setup-hint">{ADD_IPATOOL_HINT}</p>
                  <code class="setup-command mono">{ADD_IPATOOL_COMMAND}</code>
                </>
              )}
            </div>
            {rpcError && <Notice tone="error">{rpcError}</Notice>}
            <div class="setup-actions">
              <Button
                variant="primary"
                icon={<IconRefresh />}
                busy={retrying}
                onClick={() => void commands.send('setup', 'model:prepare')}
              >
                Повторить
              </Button>
              <Button variant="ghost" aria-expanded={showLog} onClick={() => setShowLog(!showLog)}>
                {showLog ? 'Скрыть журнал' : 'Журнал операций'}
              </Button>
            </div>
            {showLog && <LogView compact />}
          </>
        ) : (
          <div class="setup-state">
            <h1 id="setup-title">Готовим всё к работе</h1>
            <p class="setup-message" role="status" aria-live="polite">
              {loaded ? activity.message || 'Проверяем компоненты…' : 'Загружаем…'}
            </p>
            <Progress label="Подготовка компонентов" />
            <p class="setup-hint">Первый запуск может занять несколько минут.</p>
          </div>
        )}
      </div>
    </div>
  );
}
