// «Сохранить в кабинет» on the app card: its price before the click, the
// upload's stages with its percent, a way to stop it between chunks, and
// what the save came to (saved, already there, cancelled, refused).
import { useRef, useState } from 'preact/hooks';
import { transferLabel } from '../cabinet';
import { costLabel, isInsufficientFunds } from '../prices';
import { useApp } from './context';
import { IconCloud } from './icons';
import { InsufficientFunds } from './InsufficientFunds';
import { Button, Notice, Progress } from './primitives';

/** The model's words for a file the cabinet already holds. */
export const ALREADY_SAVED = 'Файл уже сохранён в вашем кабинете.';

type Outcome = { ok: boolean; text: string | null };

export function SaveToCabinet() {
  const { model, service, commands } = useApp();
  const t = model.ipaTransfer;
  const cancelling = commands.pending('model:cancelIpaTransfer');
  const saving = commands.pending('model:saveIpaToCloud');
  const [last, setLast] = useState<{ file: string | null; answered: boolean } | null>(null);

  // The verdict is the activity line as the save left it, kept from then on.
  const kept = useRef<{ of: object; outcome: Outcome } | null>(null);
  if (last?.answered && !saving && !model.isBusy && kept.current?.of !== last) {
    const a = model.activity;
    const error = commands.error('save');
    kept.current = { of: last, outcome: error ? { ok: false, text: error } : { ok: a.kind === 'success', text: a.message || null } };
  }
  const outcome = last && last.file === model.downloadedIPA && kept.current?.of === last ? kept.current.outcome : null;

  const save = () => {
    const mark = { file: model.downloadedIPA, answered: false };
    setLast(mark);
    void commands.send('save', 'model:saveIpaToCloud').then(() => setLast({ ...mark, answered: true }));
  };

  if (t) {
    return (
      <div class="cabinet-transfer" role="status">
        <Progress label="Сохранение в кабинет" fraction={t.stage === 'hashing' ? null : t.percent / 100} />
        <span class="muted small">{cancelling ? 'Останавливаем после текущей части…' : transferLabel(t)}</span>
        <Button variant="ghost" busy={cancelling} disabled={t.stage === 'finishing'} onClick={() => void commands.send('save', 'model:cancelIpaTransfer')}>
          Отменить
        </Button>
      </div>
    );
  }
  const signedIn = service.signIn.phase === 'signedIn';
  const price = service.profile?.savePrice ?? null;
  const inCabinet = outcome?.ok === true && outcome.text !== 'Сохранение отменено.';
  const cost = signedIn && !inCabinet ? costLabel(price, service.profileLoading ? null : service.balance) : null;
  return (
    <>
      <span class="save-to-cabinet">
        <Button
          variant="ghost"
          icon={<IconCloud size={18} />}
          disabled={model.isBusy || !signedIn}
          aria-describedby={cost ? 'save-cost' : undefined}
          title={signedIn ? 'Сохранить файл на сервере, чтобы установить его позже без новой загрузки' : 'Войдите в аккаунт Zezaduv58'}
          onClick={save}
        >
          Сохранить в кабинет
        </Button>
        {cost && (
          <span id="save-cost" class="price-tag">
            {cost}
          </span>
        )}
      </span>
      {outcome && <SaveOutcome outcome={outcome} price={price} />}
    </>
  );
}

function SaveOutcome({ outcome, price }: { outcome: Outcome; price: number | null }) {
  if (!outcome.ok && isInsufficientFunds(outcome.text)) return <InsufficientFunds price={price} what="сохранение" />;
  if (!outcome.ok)
    return (
      <Notice tone="error" live>
        {outcome.text ?? 'Файл не сохранён. Попробуйте ещё раз.'}
      </Notice>
    );
  if (outcome.text === ALREADY_SAVED)
    return (
      <Notice tone="info" live title="Уже в кабинете">
        Этот файл уже сохранён в «Моих IPA-файлах» — повторно платить не нужно.
      </Notice>
    );
  return (
    <Notice tone="success" live>
      {outcome.text}
    </Notice>
  );
}
