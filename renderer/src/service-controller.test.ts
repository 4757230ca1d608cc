import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RpcError } from './bridge';
import { initialServiceState, serviceReducer } from './service';
import { SERVICE_TEXT, ServiceController, type ServiceTiming } from './service-controller';
import { createStore } from './store';

type Reply = { data?: unknown; error?: string; kind?: string };

/** A caller that answers each channel from a script; a list is used in turn, its last entry repeating. */
function scripted(script: Record<string, Reply | Reply[]>) {
  const calls: { channel: string; args: unknown[] }[] = [];
  return {
    calls,
    channels: () => calls.map((c) => c.channel),
    async call<T>(channel: string, ...args: unknown[]): Promise<T> {
      calls.push({ channel, args });
      const entry = script[channel];
      const reply = Array.isArray(entry) ? (entry.length > 1 ? entry.shift()! : entry[0]) : (entry ?? { data: null });
      if (reply.error !== undefined) throw new RpcError(reply.error, reply.kind ?? 'error', channel);
      return reply.data as T;
    },
  };
}

const timing: ServiceTiming = { pollMs: 1000, orderPollMs: 3000, loginLimitMs: 60_000, orderLimitMs: 60_000 };

function setup(script: Record<string, Reply | Reply[]>) {
  const caller = scripted(script);
  const store = createStore(serviceReducer, initialServiceState);
  const ctl = new ServiceController(caller, store.dispatch, store.getState, timing);
  return { caller, store, ctl };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('ServiceController', () => {
  it('on load: announcement, session check, then the profile when a token exists', async () => {
    const { caller, store, ctl } = setup({
      'backend:hasToken': { data: true },
      'backend:me': { data: { email: 'a@b.ru', balance: 70 } },
      'backend:announcement': { data: { text: 'Привет' } },
    });
    await ctl.init();
    expect(caller.channels()).toEqual(['backend:announcement', 'backend:hasToken', 'backend:me']);
    expect(store.getState()).toMatchObject({ signIn: { phase: 'signedIn' }, balance: 70, announcement: { text: 'Привет' } });
  });

  it('an expired session on load returns to sign-in with the reason', async () => {
    const { store, ctl } = setup({
      'backend:hasToken': { data: true },
      'backend:me': { error: 'Сессия Zezaduv58 истекла. Войдите снова.', kind: 'unauthorized' },
    });
    await ctl.init();
    expect(store.getState().signIn).toEqual({ phase: 'signedOut', notice: 'Сессия Zezaduv58 истекла. Войдите снова.' });
  });

  it('polls until approved, riding out a network failure, then loads the profile', async () => {
    const { caller, store, ctl } = setup({
      'backend:loginStart': { data: { verification_url: 'https://s/x', browser_opened: true } },
      'backend:loginPoll': [
        { data: { status: 'pending' } },
        { error: 'Нет связи с сервером Zezaduv58.', kind: 'network' },
        { data: { status: 'approved', user: { email: 'a@b.ru' } } },
      ],
      'backend:me': { data: { balance: 10 } },
    });
    const done = ctl.startLogin();
    await vi.advanceTimersByTimeAsync(2000);
    expect(store.getState().signIn).toMatchObject({ phase: 'waiting', trouble: SERVICE_TEXT.pollTrouble });
    await vi.advanceTimersByTimeAsync(1000);
    await done;
    expect(caller.channels()).toEqual(['backend:loginStart', 'backend:loginPoll', 'backend:loginPoll', 'backend:loginPoll', 'backend:me']);
    expect(store.getState()).toMatchObject({ signIn: { phase: 'signedIn' }, balance: 10 });
  });

  it('a failed poll other than the network ends the sign-in with its message', async () => {
    const { store, ctl } = setup({
      'backend:loginStart': { data: { verification_url: 'https://s/x' } },
      'backend:loginPoll': { error: 'Слишком много запросов подряд.', kind: 'error' },
    });
    const done = ctl.startLogin();
    await vi.advanceTimersByTimeAsync(1000);
    await done;
    expect(store.getState().signIn).toEqual({ phase: 'ended', message: 'Слишком много запросов подряд.' });
  });

  it('cancel stops the polling at once and tells the native side', async () => {
    const { caller, store, ctl } = setup({
      'backend:loginStart': { data: { verification_url: 'https://s/x' } },
      'backend:loginPoll': { data: { status: 'pending' } },
    });
    void ctl.startLogin();
    await vi.advanceTimersByTimeAsync(2500);
    await ctl.cancelLogin();
    const polls = caller.channels().filter((c) => c === 'backend:loginPoll').length;
    await vi.advanceTimersByTimeAsync(10_000);
    expect(caller.channels().filter((c) => c === 'backend:loginPoll').length).toBe(polls);
    expect(caller.channels()).toContain('backend:loginCancel');
    expect(store.getState().signIn).toEqual({ phase: 'signedOut', notice: null });
  });

  it('a sign-in nobody approves ends after the time limit', async () => {
    const { caller, store, ctl } = setup({
      'backend:loginStart': { data: { verification_url: 'https://s/x' } },
      'backend:loginPoll': { data: { status: 'pending' } },
    });
    const done = ctl.startLogin();
    await vi.advanceTimersByTimeAsync(62_000);
    await done;
    expect(store.getState().signIn).toEqual({ phase: 'ended', message: SERVICE_TEXT.waitTooLong });
    expect(caller.channels()).toContain('backend:loginCancel');
  });

  it('top-up opens the payment link and watches the order until it is paid', async () => {
    const { caller, store, ctl } = setup({
      'backend:topup': { data: { order_id: 'o-9', payment_url: 'https://pay/o-9' } },
      'backend:orderStatus': [{ data: { status: 'pending' } }, { data: { status: 'paid', balance: 800 } }],
    });
    const done = ctl.topup(500);
    await vi.advanceTimersByTimeAsync(6000);
    await done;
    expect(caller.calls.filter((c) => c.channel !== 'backend:orderStatus')).toEqual([
      { channel: 'backend:topup', args: [500, ''] },
      { channel: 'app:openExternal', args: ['https://pay/o-9'] },
    ]);
    expect(caller.calls.filter((c) => c.channel === 'backend:orderStatus').map((c) => c.args)).toEqual([['o-9'], ['o-9']]);
    expect(store.getState()).toMatchObject({ topup: { phase: 'paid', amount: 500 }, balance: 800 });
    await vi.advanceTimersByTimeAsync(20_000);
    expect(caller.channels().filter((c) => c === 'backend:orderStatus')).toHaveLength(2);
  });

  it('top-up buys whole units of the service and refuses other amounts locally', async () => {
    const { caller, store, ctl } = setup({
      'backend:hasToken': { data: true },
      'backend:me': { data: { balance: 0, prices: { topup_unit: 50 } } },
      'backend:topup': { data: { order_id: 'o-1' } },
      'backend:orderStatus': { data: { status: 'paid', balance: 500 } },
    });
    await ctl.init();
    await ctl.topup(730);
    expect(store.getState().topup).toEqual({ phase: 'idle', error: 'Сумма должна быть кратна 50 ₽.' });
    expect(caller.channels()).not.toContain('backend:topup');
    const done = ctl.topup(500);
    await vi.advanceTimersByTimeAsync(3000);
    await done;
    expect(caller.calls.find((c) => c.channel === 'backend:topup')?.args).toEqual([10, '']);
    expect(store.getState().topup).toEqual({ phase: 'paid', amount: 500 });
  });

  it('a required update is raised and the failed action still shows its message', async () => {
    const msg = 'Обновите приложение Zezaduv58 до последней версии, чтобы продолжить.';
    const { store, ctl } = setup({ 'backend:redeemPromo': { error: msg, kind: 'update' } });
    expect(await ctl.redeem('X')).toBe(false);
    expect(store.getState()).toMatchObject({ updateRequired: msg, promo: { phase: 'failed', message: msg } });
  });

  it('sign-out drops the local session even when the call fails', async () => {
    const { store, ctl } = setup({
      'backend:hasToken': { data: true },
      'backend:me': { data: { balance: 1 } },
      'backend:logout': { error: 'Нет связи', kind: 'network' },
    });
    await ctl.init();
    await ctl.logout();
    expect(store.getState()).toMatchObject({ signIn: { phase: 'signedOut', notice: null }, balance: null, profile: null });
  });
});
