import { describe, expect, it } from 'vitest';
import { TEXT, type ServiceAction, type ServiceState, initialServiceState, serviceReducer, topupQuantity } from './service';

const run = (actions: ServiceAction[], from: ServiceState = initialServiceState) => actions.reduce(serviceReducer, from);
const waiting = run([
  { type: 'tokenChecked', hasToken: false },
  { type: 'loginStarted', reply: { verification_url: 'https://s/x', browser_opened: true } },
]);

describe('device sign-in', () => {
  it('the start reply gives the link and whether the browser opened', () => {
    expect(waiting.signIn).toEqual({ phase: 'waiting', url: 'https://s/x', browserOpened: true, userCode: null, trouble: null });
  });

  it.each([
    ['pending keeps waiting and clears trouble', { status: 'pending' }, { phase: 'waiting' }],
    ['approved signs in', { status: 'approved', user: { email: 'a@b.ru', balance: '15.5' } }, { phase: 'signedIn' }],
    ['expired with a Russian detail shows it', { status: 'expired', detail: 'Ссылка устарела.' }, { phase: 'ended', message: 'Ссылка устарела.' }],
    ['expired with an English detail shows ours', { status: 'expired', detail: 'Expired' }, { phase: 'ended', message: TEXT.expired }],
    ['another status is not an approval', { status: 'denied' }, { phase: 'ended', message: TEXT.notApproved }],
    ['approved without status text is not trusted', {}, { phase: 'ended', message: TEXT.notApproved }],
  ])('poll: %s', (_n, reply, signIn) => {
    const s = run([{ type: 'pollTrouble', message: 'нет связи' }, { type: 'pollResult', reply }], waiting);
    expect(s.signIn).toMatchObject(signIn);
    if (signIn.phase === 'waiting') expect(s.signIn).toMatchObject({ trouble: null });
  });

  it('approval carries the user into the profile and balance', () => {
    const s = run([{ type: 'pollResult', reply: { status: 'approved', user: { email: 'a@b.ru', balance: '15.5' } } }], waiting);
    expect(s.profile).toEqual({ name: null, email: 'a@b.ru', installPrice: null, savePrice: null, fetchPrice: null, topupUnit: 1 });
    expect(s.balance).toBe(15.5);
  });

  it('a poll answer arriving after cancel changes nothing', () => {
    const cancelled = run([{ type: 'loginCancelled' }], waiting);
    expect(run([{ type: 'pollResult', reply: { status: 'approved' } }], cancelled)).toBe(cancelled);
  });
});

describe('account data', () => {
  const signed = run([{ type: 'tokenChecked', hasToken: true }]);

  it('profile from "me", nested or flat; balance events as number or text', () => {
    let s = run([{ type: 'profileLoaded', reply: { user: { username: 'anna', email: 'a@b.ru' }, balance: 300 } }], signed);
    expect(s.profile).toEqual({ name: 'anna', email: 'a@b.ru', installPrice: null, savePrice: null, fetchPrice: null, topupUnit: 1 });
    expect(s.balance).toBe(300);
    s = run([{ type: 'balance', value: { balance: '250' } }], s);
    expect(s.balance).toBe(250);
    expect(run([{ type: 'balance', value: { balance: 'много' } }], s)).toBe(s);
  });

  it.each([
    [{ text: 'Скидки' }, { title: null, text: 'Скидки', url: null, tone: 'info' }],
    [
      { announcement: { title: 'Новое', message: 'Текст', url: 'https://s/n', level: 'info' } },
      { title: 'Новое', text: 'Текст', url: 'https://s/n', tone: 'info' },
    ],
    [{ announcement: { text: 'Работы на сервере', level: 'warning' } }, { title: null, text: 'Работы на сервере', url: null, tone: 'warning' }],
    [{ text: 'Скрыто', active: false }, null],
    [{ text: 'Ссылка', url: 'javascript:alert(1)' }, { title: null, text: 'Ссылка', url: null, tone: 'info' }],
    [null, null],
    [{}, null],
  ])('announcement %j', (reply, expected) => {
    expect(run([{ type: 'announcement', reply }]).announcement).toEqual(expected);
  });

  it('unauthorized signs out with the reason and keeps the announcement', () => {
    const s = run(
      [
        { type: 'announcement', reply: { text: 'Скидки' } },
        { type: 'profileLoaded', reply: { email: 'a@b.ru', balance: 5 } },
        { type: 'unauthorized', message: 'Сессия Zezaduv58 истекла. Войдите снова.' },
      ],
      signed,
    );
    expect(s.signIn).toEqual({ phase: 'signedOut', notice: 'Сессия Zezaduv58 истекла. Войдите снова.' });
    expect(s.profile).toBeNull();
    expect(s.balance).toBeNull();
    expect(s.announcement?.text).toBe('Скидки');
  });
});

describe('top-up', () => {
  it('prices from "me" give the unit of a top-up', () => {
    const s = run([{ type: 'profileLoaded', reply: { email: 'a@b.ru', prices: { install: 50, topup_unit: 50 } } }]);
    expect(s.profile).toMatchObject({ installPrice: 50, topupUnit: 50 });
    for (const bad of [0, -50, 2.5, 'x'])
      expect(run([{ type: 'profileLoaded', reply: { prices: { topup_unit: bad } } }]).profile?.topupUnit).toBe(1);
  });

  it.each([
    [500, 50, 10],
    [730, 50, null],
    [750, 1, 750],
    [0, 1, null],
    [12.5, 1, null],
  ])('%d ₽ in units of %d is %p', (amount, unit, quantity) => {
    expect(topupQuantity(amount, unit)).toBe(quantity);
  });

  const created = run([{ type: 'topupCreated', amount: 500, reply: { order_id: 'o-1', payment_url: 'https://pay/o-1' } }]);

  it('an order needs an id; an unsafe payment link is dropped', () => {
    expect(created.topup).toMatchObject({ phase: 'awaiting', orderId: 'o-1', url: 'https://pay/o-1' });
    expect(run([{ type: 'topupCreated', amount: 5, reply: { payment_url: 'https://pay' } }]).topup).toEqual({
      phase: 'idle',
      error: TEXT.noPaymentLink,
    });
    expect(run([{ type: 'topupCreated', amount: 5, reply: { id: 7, url: 'file:///etc' } }]).topup).toMatchObject({
      orderId: '7',
      url: null,
    });
  });

  it.each([
    ['paid', { status: 'paid', balance: 900 }, 'paid'],
    ['succeeded', { status: 'succeeded' }, 'paid'],
    ['pending', { status: 'pending' }, 'awaiting'],
    ['no status yet', {}, 'awaiting'],
    ['cancelled', { status: 'cancelled' }, 'failed'],
    ['failed with a reason', { status: 'failed', detail: 'Карта отклонена.' }, 'failed'],
  ])('order status %s', (_n, reply, phase) => {
    const s = run([{ type: 'orderChecking' }, { type: 'orderStatus', reply }], created);
    expect(s.topup.phase).toBe(phase);
    if (phase === 'awaiting') expect(s.topup).toMatchObject({ checking: false });
    if (_n === 'paid') expect(s.balance).toBe(900);
    if (_n === 'failed with a reason') expect(s.topup).toMatchObject({ message: 'Карта отклонена.' });
    if (_n === 'cancelled') expect(s.topup).toMatchObject({ message: TEXT.paymentFailed });
  });

  it('promo: accepted text and balance, or our text when the server has none in Russian', () => {
    expect(run([{ type: 'promoRedeemed', reply: { detail: 'Начислено 100 ₽', balance: 400 } }])).toMatchObject({
      balance: 400,
      promo: { phase: 'done', message: 'Начислено 100 ₽' },
    });
    expect(run([{ type: 'promoRedeemed', reply: { ok: true } }]).promo).toEqual({ phase: 'done', message: TEXT.promoApplied });
  });
});

describe('replies shaped as the service sends them', () => {
  it('sign-in, profile, top-up, payment and promo code end to end', () => {
    const user = { id: 1, email: 'demo@zezaduv58.local', name: 'Демо-пользователь', balance: 500, currency: 'RUB' };
    let s = run([
      { type: 'tokenChecked', hasToken: false },
      { type: 'loginStarted', reply: { verification_url: 'http://127.0.0.1:4000/device/approve?request_id=r', browser_opened: false } },
      { type: 'pollResult', reply: { status: 'pending' } },
      { type: 'pollResult', reply: { status: 'approved', user } },
      { type: 'profileLoaded', reply: { ...user, prices: { install: 50, ipa_save: 30, ipa_fetch: 10, topup_unit: 50 } } },
      { type: 'announcement', reply: { announcement: { id: 'welcome', title: 'Добро пожаловать', text: 'Деньги здесь ненастоящие.', level: 'info' } } },
    ]);
    expect(s.signIn.phase).toBe('signedIn');
    expect(s.profile).toEqual({ name: 'Демо-пользователь', email: 'demo@zezaduv58.local', installPrice: 50, savePrice: 30, fetchPrice: 10, topupUnit: 50 });
    expect(s.balance).toBe(500);
    expect(s.announcement).toMatchObject({ title: 'Добро пожаловать', tone: 'info' });
    s = run(
      [
        { type: 'topupCreated', amount: 500, reply: { order_id: 'ord_1a2b', status: 'pending', quantity: 10, amount: 500, payment_url: 'http://127.0.0.1:4000/pay/ord_1a2b' } },
        { type: 'orderStatus', reply: { order_id: 'ord_1a2b', status: 'pending', amount: 500, quantity: 10, balance: 500 } },
        { type: 'orderStatus', reply: { order_id: 'ord_1a2b', status: 'paid', amount: 500, quantity: 10, balance: 1000 } },
        { type: 'promoRedeemed', reply: { ok: true, amount: 100, balance: 1100, detail: 'Промокод активирован: +100 ₽.' } },
      ],
      s,
    );
    expect(s.topup).toEqual({ phase: 'paid', amount: 500 });
    expect(s.promo).toEqual({ phase: 'done', message: 'Промокод активирован: +100 ₽.' });
    expect(s.balance).toBe(1100);
  });

  it.each([
    [{ status: 'denied', detail: 'Вход отклонён. Начните вход заново.' }, 'Вход отклонён. Начните вход заново.'],
    [{ status: 'expired', detail: 'Время на подтверждение входа истекло. Начните вход заново.' }, TEXT.expired],
    [{ status: 'expired', detail: 'Начните вход заново.' }, 'Начните вход заново.'],
  ])('a finished sign-in %j', (reply, message) => {
    expect(run([{ type: 'pollResult', reply }], waiting).signIn).toEqual({ phase: 'ended', message });
  });
});

describe('the server answering again', () => {
  it('every loaded profile says the server is reachable, with a new seq each time', () => {
    const first = serviceReducer(initialServiceState, { type: 'profileLoaded', reply: { email: 'a@b.ru', balance: 5 } });
    expect(first.status).toMatchObject({ kind: 'reachable', message: '' });
    const second = serviceReducer(first, { type: 'profileLoaded', reply: { email: 'a@b.ru', balance: 6 } });
    expect(second.status!.seq).toBe(first.status!.seq + 1);
  });
});
