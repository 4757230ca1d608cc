// «Сохранить в кабинет» on the app card: the upload's stages with its
// percent, and a way to stop it between chunks.
import { transferLabel } from '../cabinet';
import { useApp } from './context';
import { IconCloud } from './icons';
import { Button, Progress } from './primitives';

export function SaveToCabinet() {
  const { model, service, commands } = useApp();
  const t = model.ipaTransfer;
  const cancelling = commands.pending('model:cancelIpaTransfer');
  if (t) {
    return (
      <div class="cabinet-transfer" role="status">
        <Progress label="Сохранение в кабинет" fraction={t.stage === 'hashing' ? null : t.percent / 100} />
        <span class="muted small">{cancelling ? 'Останавливаем после текущей части…' : transferLabel(t)}</span>
        <Button variant="ghost" busy={cancelling} disabled={t.stage === 'finishing'} onClick={() => void commands.send('install', 'model:cancelIpaTransfer')}>
          Отменить
        </Button>
      </div>
    );
  }
  const signedIn = service.signIn.phase === 'signedIn';
  return (
    <Button
      variant="ghost"
      icon={<IconCloud size={18} />}
      disabled={model.isBusy || !signedIn}
      title={signedIn ? 'Сохранить файл на сервере, чтобы установить его позже без новой загрузки' : 'Войдите в аккаунт Zezaduv58'}
      onClick={() => void commands.send('install', 'model:saveIpaToCloud')}
    >
      Сохранить в кабинет
    </Button>
  );
}
