// Carrier profiles: the phone's SIM cards and carrier bundles, a search of
// Apple's profiles, saving one to the computer or installing it on the phone.
import { useEffect, useState } from 'preact/hooks';
import { type CarrierItem, type PhoneCarrier, carrierItemsOf, fitsSim, phoneCarrierOf, slotLabel } from '../carrier';
import { iphoneModelName } from '../iphone-models';
import { useApp } from './context';
import { IconCheck, IconRefresh, IconSearch, IconSim } from './icons';
import { Button, Card, Notice, ScreenTitle, Spinner } from './primitives';
import './carrier-catalog.css';

type Outcome = { tone: 'success' | 'error'; text: string } | null;

function PhoneCard({ phone, reading, onRefresh }: { phone: PhoneCarrier | null; reading: boolean; onRefresh: () => void }) {
  const { openSection } = useApp();
  let body;
  if (phone === null) {
    body = (
      <p class="inline-status" role="status">
        <Spinner /> Читаем данные iPhone…
      </p>
    );
  } else if (phone.kind === 'noDevice') {
    body = (
      <div class="stack">
        <p class="muted">Подключите iPhone кабелем и выберите его в разделе «iPhone».</p>
        <div class="actions">
          <Button onClick={() => openSection('iphone')}>Открыть «iPhone»</Button>
        </div>
      </div>
    );
  } else if (phone.kind === 'unreadable') {
    body = <p class="muted">iPhone не ответил. Разблокируйте его, нажмите «Доверять» и обновите данные.</p>;
  } else {
    body = (
      <div class="stack">
        <p class="muted">
          {iphoneModelName(phone.productType)}
          {phone.productVersion && `, iOS ${phone.productVersion}`}
        </p>
        {phone.sims.length === 0 ? (
          <p class="muted">SIM-карта не найдена или iPhone не сообщает её оператора.</p>
        ) : (
          <ul class="sim-list">
            {phone.sims.map((s, i) => (
              <li class="sim" key={`${s.slot}-${i}`}>
                <span class="sim-icon">
                  <IconSim size={22} />
                </span>
                <span class="sim-text">
                  <span class="sim-name">
                    {slotLabel(s.slot, i)}: {s.bundle ?? 'профиль не установлен'}
                  </span>
                  <span class="muted small">
                    {[s.version && `версия ${s.version}`, s.mcc && s.mnc && `MCC ${s.mcc}, MNC ${s.mnc}`].filter(Boolean).join(' · ')}
                  </span>
                </span>
              </li>
            ))}
          </ul>
        )}
      </div>
    );
  }
  return (
    <Card labelledBy="carrier-phone-title">
      <div class="card-title-row">
        <h2 id="carrier-phone-title" class="card-title">
          SIM-карты iPhone
        </h2>
        <Button icon={<IconRefresh />} busy={reading} onClick={onRefresh}>
          Обновить
        </Button>
      </div>
      {body}
    </Card>
  );
}

function ResultRow({
  item,
  phone,
  busy,
  onSave,
  onInstall,
}: {
  item: CarrierItem;
  phone: PhoneCarrier | null;
  busy: 'save' | 'install' | null;
  onSave: () => void;
  onInstall: () => void;
}) {
  const sims = phone?.kind === 'read' ? phone.sims : null;
  const fits = sims !== null && sims.length > 0 && fitsSim(item, sims);
  return (
    <li class="carrier-item">
      <span class="carrier-text">
        <span class="carrier-name">{item.name}</span>
        <span class="muted small mono">
          {item.bundle}
          {item.build && ` · версия ${item.build}`}
        </span>
        {sims !== null && sims.length > 0 && (
          <span class={`fit-mark${fits ? ' is-fit' : ''}`}>
            {fits ? (
              <>
                <IconCheck size={16} /> Подходит к SIM этого iPhone
              </>
            ) : (
              'Не подходит к SIM этого iPhone'
            )}
          </span>
        )}
      </span>
      <span class="actions">
        <Button busy={busy === 'save'} disabled={busy !== null} onClick={onSave}>
          Сохранить на компьютер
        </Button>
        <Button variant="primary" busy={busy === 'install'} disabled={busy !== null} onClick={onInstall}>
          Установить на iPhone
        </Button>
      </span>
    </li>
  );
}

export function CarrierScreen() {
  const { model, commands, service } = useApp();
  const [phone, setPhone] = useState<PhoneCarrier | null>(null);
  const [reading, setReading] = useState(false);
  const [query, setQuery] = useState('');
  const [items, setItems] = useState<CarrierItem[] | null>(null);
  const [searchError, setSearchError] = useState<string | null>(null);
  const [searching, setSearching] = useState(false);
  const [running, setRunning] = useState<{ bundle: string; what: 'save' | 'install' } | null>(null);
  const [outcome, setOutcome] = useState<Outcome>(null);
  const signedIn = service.signIn.phase === 'signedIn';

  const readPhone = async () => {
    setReading(true);
    const r = await commands.send('carrier', 'carrier:device');
    setReading(false);
    setPhone(r.ok ? phoneCarrierOf(r.data) : { kind: 'unreadable' });
    if (!r.ok) setOutcome({ tone: 'error', text: r.message });
  };
  useEffect(() => {
    setPhone(null);
    void readPhone();
  }, [model.selectedDeviceID]);

  const search = async (e: Event) => {
    e.preventDefault();
    setSearching(true);
    setSearchError(null);
    const r = await commands.send('carrier', 'carrier:search', query.trim());
    setSearching(false);
    if (r.ok) setItems(carrierItemsOf(r.data));
    else setSearchError(r.message);
  };

  const act = async (item: CarrierItem, what: 'save' | 'install') => {
    setRunning({ bundle: item.bundle, what });
    setOutcome(null);
    const r = await commands.send('carrier', what === 'save' ? 'carrier:save' : 'carrier:install', item.raw);
    setRunning(null);
    if (!r.ok) {
      setOutcome({ tone: 'error', text: r.message });
      return;
    }
    const data = (r.data ?? {}) as Record<string, unknown>;
    if (what === 'save') {
      setOutcome({ tone: 'success', text: `Профиль сохранён: ${typeof data.path === 'string' ? data.path : 'папка «Загрузки»'}` });
    } else {
      setOutcome({ tone: 'success', text: typeof data.message === 'string' ? data.message : 'Профиль установлен.' });
      setPhone(phoneCarrierOf(data.device));
    }
  };

  return (
    <div class="screen">
      <ScreenTitle lead="Настройки оператора для iPhone от Apple: VoLTE, 5G, звонки по Wi-Fi. Перед установкой Zezaduv58 сверяет профиль с SIM-картой и версией на телефоне.">
        Профили оператора
      </ScreenTitle>
      {outcome && (
        <Notice tone={outcome.tone} live>
          {outcome.text}
        </Notice>
      )}
      <PhoneCard phone={phone} reading={reading} onRefresh={() => void readPhone()} />
      <Card labelledBy="carrier-search-title">
        <h2 id="carrier-search-title" class="card-title">
          Поиск профиля
        </h2>
        {!signedIn && <p class="muted">Поиск работает после входа в аккаунт Zezaduv58.</p>}
        <form class="search-row" role="search" onSubmit={search}>
          <label class="visually-hidden" for="carrier-query">
            Оператор, код сети или идентификатор профиля
          </label>
          <input
            id="carrier-query"
            class="input"
            type="search"
            maxLength={200}
            placeholder="Например: Билайн, 25099 или com.apple.MTS_ru"
            value={query}
            onInput={(e) => setQuery((e.target as HTMLInputElement).value)}
          />
          <Button type="submit" variant="primary" icon={<IconSearch />} busy={searching} disabled={!signedIn}>
            Найти
          </Button>
        </form>
        {searchError && (
          <Notice tone="error" live>
            {searchError}
          </Notice>
        )}
        {items !== null &&
          (items.length === 0 ? (
            <p class="muted" role="status">
              Ничего не найдено. Попробуйте название оператора латиницей или код сети (MCC и MNC).
            </p>
          ) : (
            <ul class="carrier-list" aria-label="Найденные профили">
              {items.map((it) => (
                <ResultRow
                  key={it.bundle + it.build}
                  item={it}
                  phone={phone}
                  busy={running?.bundle === it.bundle ? running.what : null}
                  onSave={() => void act(it, 'save')}
                  onInstall={() => void act(it, 'install')}
                />
              ))}
            </ul>
          ))}
      </Card>
    </div>
  );
}
