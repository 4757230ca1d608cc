// State of the service account as the page sees it: device sign-in, profile,
// balance, announcement, top-up and promo codes. Pure reducer; the flows that
// talk to the bridge live in service-controller.ts.

import { firstString, russianOr, toAmount } from './text';

export type SignIn =
  | { phase: 'checking' }
  | { phase: 'signedOut'; notice: string | null }
  | { phase: 'starting' }
  | { phase: 'waiting'; url: string; browserOpened: boolean; userCode: string | null; trouble: string | null }
  | { phase: 'ended'; message: string }
  | { phase: 'signedIn' };

export interface Profile {
  name: string | null;
  email: string | null;
  /** Price of one install in roubles, when the service tells it. */
  installPrice: number | null;
  /** Price of saving one file to the cabinet, when the service tells it. */
  savePrice: number | null;
  /** Price of one fetch from the cabinet, when the service tells it. */
  fetchPrice: number | null;
  /** Top-ups are bought in units of this many roubles (1 when the service does not say). */
  topupUnit: number;
}

export interface Announcement {
  title: string | null;
  text: string;
  url: string | null;
  /** "warning" for notices about outages or changes the user must know of. */
  tone: 'info' | 'warning';
}

export type Topup =
  | { phase: 'idle'; error: string | null }
  | { phase: 'creating'; amount: number }
  | {
      phase: 'awaiting';
      amount: number;
      orderId: string;
      url: string | null;
      checking: boolean;
      note: string | null;
      /** Whether the browser took the payment link; null until the opener answered. */
      browserOpened: boolean | null;
    }
  | { phase: 'paid'; amount: number }
  | { phase: 'failed'; amount: number; message: string };

export type Promo =
  | { phase: 'idle' }
  | { phase: 'redeeming' }
  | { phase: 'done'; message: string }
  | { phase: 'failed'; message: string };

/** The latest account event worth a word in the status bar; seq grows with each one. */
export interface AccountStatus {
  /** "reachable": the server answered; a line saying it does not is out of date. */
  kind: 'success' | 'failure' | 'info' | 'reachable';
  message: string;
  seq: number;
}

export interface ServiceState {
  signIn: SignIn;
  status: AccountStatus | null;
  profile: Profile | null;
  profileLoading: boolean;
  profileError: string | null;
  balance: number | null;
  announcement: Announcement | null;
  updateRequired: string | null;
  topup: Topup;
  promo: Promo;
}

export const initialServiceState: ServiceState = {
  signIn: { phase: 'checking' },
  status: null,
  profile: null,
  profileLoading: false,
  profileError: null,
  balance: null,
  announcement: null,
  updateRequired: null,
  topup: { phase: 'idle', error: null },
  promo: { phase: 'idle' },
};

export const TEXT = {
  expired: 'Время на подтверждение входа истекло. Начните вход заново.',
  notApproved: 'Вход не подтверждён. Начните вход заново.',
  updateRequired: 'Обновите приложение Zezaduv58 до последней версии, чтобы продолжить.',
  paymentFailed: 'Оплата не прошла. Деньги не списаны — попробуйте ещё раз или выберите другую сумму.',
  promoApplied: 'Промокод применён.',
  noPaymentLink: 'Сервер не прислал ссылку на оплату. Попробуйте ещё раз.',
  notPaidYet: 'Оплата пока не поступила. Если вы уже заплатили, подождите минуту — баланс обновится сам.',
  signedOut: 'Вы вышли из аккаунта Zezaduv58.',
} as const;

/** «Вы вошли как …» with the best name the server gave. */
export function signedInText(profile: Profile | null): string {
  const who = profile?.email ?? profile?.name;
  return who ? `Вы вошли как ${who}.` : 'Вход в аккаунт Zezaduv58 выполнен.';
}

export type ServiceAction =
  | { type: 'tokenChecked'; hasToken: boolean }
  | { type: 'loginStarting' }
  | { type: 'loginStarted'; reply: unknown }
  | { type: 'loginStartFailed'; message: string }
  | { type: 'pollTrouble'; message: string | null }
  | { type: 'pollResult'; reply: unknown }
  | { type: 'loginCancelled' }
  | { type: 'profileLoading' }
  | { type: 'profileLoaded'; reply: unknown }
  | { type: 'profileFailed'; message: string }
  | { type: 'balance'; value: unknown }
  | { type: 'announcement'; reply: unknown }
  | { type: 'unauthorized'; message: string }
  | { type: 'updateRequired'; message: string }
  | { type: 'signedOut' }
  | { type: 'topupCreating'; amount: number }
  | { type: 'topupCreated'; amount: number; reply: unknown }
  | { type: 'topupFailed'; message: string }
  | { type: 'orderChecking' }
  | { type: 'orderStatus'; reply: unknown; manual?: boolean }
  | { type: 'paymentLinkOpened'; opened: boolean }
  | { type: 'orderCheckFailed'; message: string }
  | { type: 'topupReset' }
  | { type: 'promoRedeeming' }
  | { type: 'promoRedeemed'; reply: unknown }
  | { type: 'promoFailed'; message: string }
  | { type: 'promoReset' };

function record(v: unknown): Record<string, unknown> | null {
  return v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
}

/** Profile fields from a "me" reply or the "user" of an approved sign-in. */
export function profileOf(reply: unknown): Profile | null {
  const r = record(reply);
  if (!r) return null;
  const user = record(r.user) ?? r;
  const name = firstString(user, 'name', 'full_name', 'display_name', 'username', 'login');
  const email = firstString(user, 'email');
  const prices = record(user.prices) ?? record(r.prices) ?? {};
  const unit = toAmount(prices.topup_unit);
  return {
    name,
    email,
    installPrice: toAmount(prices.install),
    savePrice: toAmount(prices.ipa_save),
    fetchPrice: toAmount(prices.ipa_fetch),
    topupUnit: unit !== null && Number.isInteger(unit) && unit > 0 ? unit : 1,
  };
}

/** Units to buy for an amount in roubles, or null when the amount is not a whole number of units. */
export function topupQuantity(amount: number, unit: number): number | null {
  if (!Number.isInteger(amount) || amount <= 0 || amount % unit !== 0) return null;
  return amount / unit;
}

export function balanceOf(reply: unknown): number | null {
  const r = record(reply);
  if (!r) return null;
  const direct = toAmount(r.balance);
  if (direct !== null) return direct;
  const user = record(r.user);
  return user ? toAmount(user.balance) : null;
}

export function announcementOf(reply: unknown): Announcement | null {
  const r = record(reply);
  if (!r) return null;
  const inner = record(r.announcement) ?? r;
  if (inner.active === false || inner.enabled === false) return null;
  const text = firstString(inner, 'text', 'message', 'body', 'content');
  if (!text) return null;
  const title = firstString(inner, 'title', 'heading');
  const url = firstString(inner, 'url', 'link');
  const level = firstString(inner, 'level', 'severity', 'type')?.toLowerCase();
  const tone = level === 'warning' || level === 'critical' || level === 'error' ? 'warning' : 'info';
  return { title, text, url: url && /^https?:\/\//.test(url) ? url : null, tone };
}

const PAID = ['paid', 'succeeded', 'success', 'completed', 'complete', 'done', 'credited'];
const OPEN = ['pending', 'created', 'new', 'waiting', 'waiting_for_capture', 'processing', 'in_progress'];

export function orderPhase(status: string): 'paid' | 'open' | 'failed' {
  const s = status.toLowerCase();
  if (PAID.includes(s)) return 'paid';
  if (OPEN.includes(s) || s === '') return 'open';
  return 'failed';
}

function withStatus(state: ServiceState, kind: AccountStatus['kind'], message: string): ServiceState {
  return { ...state, status: { kind, message, seq: (state.status?.seq ?? 0) + 1 } };
}

function signInAfterPoll(state: ServiceState, reply: unknown): ServiceState {
  const r = record(reply);
  const status = r && typeof r.status === 'string' ? r.status : '';
  if (status === 'pending') {
    if (state.signIn.phase !== 'waiting') return state;
    return { ...state, signIn: { ...state.signIn, trouble: null } };
  }
  if (status === 'approved') {
    const profile = profileOf(r?.user) ?? state.profile;
    return withStatus(
      {
        ...state,
        signIn: { phase: 'signedIn' },
        profile,
        balance: balanceOf(r?.user) ?? state.balance,
        profileError: null,
      },
      'success',
      signedInText(profile),
    );
  }
  const fallback = status === 'expired' ? TEXT.expired : TEXT.notApproved;
  const message = russianOr(r?.detail, fallback);
  return withStatus({ ...state, signIn: { phase: 'ended', message } }, 'failure', message);
}

function afterOrderStatus(state: ServiceState, reply: unknown, manual: boolean): ServiceState {
  const t = state.topup;
  if (t.phase !== 'awaiting') return state;
  const r = record(reply) ?? {};
  const status = typeof r.status === 'string' ? r.status : '';
  const balance = toAmount(r.balance) ?? state.balance;
  switch (orderPhase(status)) {
    case 'paid':
      return { ...state, balance, topup: { phase: 'paid', amount: t.amount } };
    case 'failed':
      return {
        ...state,
        topup: { phase: 'failed', amount: t.amount, message: russianOr(r.detail, TEXT.paymentFailed) },
      };
    default: {
      // Asked by the user: say so; a background check keeps that answer up.
      const note = manual ? TEXT.notPaidYet : t.note === TEXT.notPaidYet ? t.note : null;
      return { ...state, topup: { ...t, checking: false, note } };
    }
  }
}

export function serviceReducer(state: ServiceState, action: ServiceAction): ServiceState {
  switch (action.type) {
    case 'tokenChecked':
      if (state.signIn.phase !== 'checking') return state;
      return { ...state, signIn: action.hasToken ? { phase: 'signedIn' } : { phase: 'signedOut', notice: null } };
    case 'loginStarting':
      return { ...state, signIn: { phase: 'starting' } };
    case 'loginStarted': {
      const r = record(action.reply) ?? {};
      const url = typeof r.verification_url === 'string' ? r.verification_url : '';
      return {
        ...state,
        signIn: {
          phase: 'waiting',
          url,
          browserOpened: r.browser_opened === true,
          userCode: firstString(r, 'user_code', 'code'),
          trouble: null,
        },
      };
    }
    case 'loginStartFailed':
      return withStatus({ ...state, signIn: { phase: 'ended', message: action.message } }, 'failure', action.message);
    case 'pollTrouble':
      if (state.signIn.phase !== 'waiting') return state;
      return { ...state, signIn: { ...state.signIn, trouble: action.message } };
    case 'pollResult':
      if (state.signIn.phase !== 'waiting') return state;
      return signInAfterPoll(state, action.reply);
    case 'loginCancelled':
      return { ...state, signIn: { phase: 'signedOut', notice: null } };
    case 'profileLoading':
      return { ...state, profileLoading: true, profileError: null };
    case 'profileLoaded':
      return withStatus(
        {
          ...state,
          profileLoading: false,
          profileError: null,
          profile: profileOf(action.reply) ?? state.profile,
          balance: balanceOf(action.reply) ?? state.balance,
        },
        'reachable',
        '',
      );
    case 'profileFailed':
      return withStatus({ ...state, profileLoading: false, profileError: action.message }, 'failure', action.message);
    case 'balance': {
      const value = toAmount(record(action.value)?.balance ?? action.value);
      return value === null ? state : { ...state, balance: value };
    }
    case 'announcement':
      return { ...state, announcement: announcementOf(action.reply) };
    case 'unauthorized':
      return withStatus(
        {
          ...initialServiceState,
          status: state.status,
          announcement: state.announcement,
          updateRequired: state.updateRequired,
          signIn: { phase: 'signedOut', notice: action.message },
        },
        'failure',
        action.message,
      );
    case 'updateRequired':
      return { ...state, updateRequired: action.message || TEXT.updateRequired };
    case 'signedOut':
      return withStatus(
        {
          ...initialServiceState,
          status: state.status,
          announcement: state.announcement,
          updateRequired: state.updateRequired,
          signIn: { phase: 'signedOut', notice: null },
        },
        'info',
        TEXT.signedOut,
      );
    case 'topupCreating':
      return { ...state, topup: { phase: 'creating', amount: action.amount } };
    case 'topupCreated': {
      const r = record(action.reply) ?? {};
      const orderId = firstString(r, 'order_id', 'id', 'order');
      const url = firstString(r, 'payment_url', 'confirmation_url', 'url', 'pay_url');
      if (!orderId) return { ...state, topup: { phase: 'idle', error: TEXT.noPaymentLink } };
      return {
        ...state,
        topup: {
          phase: 'awaiting',
          amount: toAmount(r.amount) ?? action.amount,
          orderId,
          url: url && /^https?:\/\//.test(url) ? url : null,
          checking: false,
          note: null,
          browserOpened: null,
        },
      };
    }
    case 'paymentLinkOpened':
      if (state.topup.phase !== 'awaiting') return state;
      return { ...state, topup: { ...state.topup, browserOpened: action.opened } };
    case 'topupFailed':
      return withStatus({ ...state, topup: { phase: 'idle', error: action.message } }, 'failure', action.message);
    case 'orderChecking':
      if (state.topup.phase !== 'awaiting') return state;
      return { ...state, topup: { ...state.topup, checking: true } };
    case 'orderStatus':
      return afterOrderStatus(state, action.reply, action.manual === true);
    case 'orderCheckFailed':
      if (state.topup.phase !== 'awaiting') return state;
      return { ...state, topup: { ...state.topup, checking: false, note: action.message } };
    case 'topupReset':
      return { ...state, topup: { phase: 'idle', error: null } };
    case 'promoRedeeming':
      return { ...state, promo: { phase: 'redeeming' } };
    case 'promoRedeemed': {
      const r = record(action.reply) ?? {};
      return {
        ...state,
        balance: toAmount(r.balance) ?? state.balance,
        promo: { phase: 'done', message: russianOr(r.detail ?? r.message, TEXT.promoApplied) },
      };
    }
    case 'promoFailed':
      return { ...state, promo: { phase: 'failed', message: action.message } };
    case 'promoReset':
      return { ...state, promo: { phase: 'idle' } };
  }
}
