// Flows of the service account: each user action becomes bridge calls and
// reducer actions. Every loop (sign-in polling, payment status) carries a
// generation number so that cancelling, signing out or starting again stops
// the old loop without waiting for it.

import { describeError } from './bridge';
import { type ServiceAction, type ServiceState, orderPhase, topupQuantity } from './service';

export interface Caller {
  call<T = unknown>(channel: string, ...args: unknown[]): Promise<T>;
}

export const SERVICE_TEXT = {
  pollTrouble: 'Нет связи с сервером Zezaduv58. Продолжаем ждать подтверждения…',
  orderTrouble: 'Не удалось узнать статус платежа. Проверим ещё раз через несколько секунд.',
  waitTooLong: 'Время на подтверждение входа истекло. Начните вход заново.',
} as const;

export interface ServiceTiming {
  pollMs: number;
  orderPollMs: number;
  loginLimitMs: number;
  orderLimitMs: number;
}

export const defaultTiming: ServiceTiming = {
  pollMs: 2000,
  orderPollMs: 4000,
  loginLimitMs: 15 * 60 * 1000,
  orderLimitMs: 30 * 60 * 1000,
};

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export class ServiceController {
  private loginGen = 0;
  private orderGen = 0;

  constructor(
    private readonly bridge: Caller,
    private readonly dispatch: (action: ServiceAction) => void,
    private readonly getState: () => ServiceState,
    private readonly timing: ServiceTiming = defaultTiming,
  ) {}

  /** First look at the account when the page opens. */
  async init(): Promise<void> {
    void this.loadAnnouncement();
    let hasToken = false;
    try {
      hasToken = (await this.bridge.call<boolean>('backend:hasToken')) === true;
    } catch {
      hasToken = false;
    }
    this.dispatch({ type: 'tokenChecked', hasToken });
    if (hasToken) await this.loadProfile();
  }

  async loadAnnouncement(): Promise<void> {
    try {
      this.dispatch({ type: 'announcement', reply: await this.bridge.call('backend:announcement') });
    } catch (error) {
      // The announcement is optional; only a required update matters here.
      this.fail(error, () => undefined);
    }
  }

  async loadProfile(): Promise<void> {
    this.dispatch({ type: 'profileLoading' });
    try {
      this.dispatch({ type: 'profileLoaded', reply: await this.bridge.call('backend:me') });
    } catch (error) {
      this.fail(error, (message) => this.dispatch({ type: 'profileFailed', message }));
    }
  }

  async startLogin(): Promise<void> {
    const gen = ++this.loginGen;
    this.dispatch({ type: 'loginStarting' });
    let reply: unknown;
    try {
      reply = await this.bridge.call('backend:loginStart');
    } catch (error) {
      if (gen !== this.loginGen) return;
      this.fail(error, (message) => this.dispatch({ type: 'loginStartFailed', message }));
      return;
    }
    if (gen !== this.loginGen) return;
    this.dispatch({ type: 'loginStarted', reply });
    await this.pollUntilDone(gen);
  }

  private async pollUntilDone(gen: number): Promise<void> {
    const started = Date.now();
    while (gen === this.loginGen) {
      await sleep(this.timing.pollMs);
      if (gen !== this.loginGen) return;
      if (Date.now() - started > this.timing.loginLimitMs) {
        this.loginGen++;
        void this.bridge.call('backend:loginCancel').catch(() => undefined);
        this.dispatch({ type: 'loginStartFailed', message: SERVICE_TEXT.waitTooLong });
        return;
      }
      let reply: unknown;
      try {
        reply = await this.bridge.call('backend:loginPoll');
      } catch (error) {
        if (gen !== this.loginGen) return;
        if (describeError(error).kind === 'network') {
          this.dispatch({ type: 'pollTrouble', message: SERVICE_TEXT.pollTrouble });
          continue;
        }
        this.fail(error, (message) => this.dispatch({ type: 'loginStartFailed', message }));
        return;
      }
      if (gen !== this.loginGen) return;
      this.dispatch({ type: 'pollResult', reply });
      const phase = this.getState().signIn.phase;
      if (phase === 'signedIn') {
        await this.loadProfile();
        return;
      }
      if (phase !== 'waiting') return;
    }
  }

  async cancelLogin(): Promise<void> {
    this.loginGen++;
    this.dispatch({ type: 'loginCancelled' });
    try {
      await this.bridge.call('backend:loginCancel');
    } catch {
      // The local state is already signed out; nothing more to do.
    }
  }

  /** Hands a link to the browser; returns an error text for the user, or null. */
  async openLink(url: string): Promise<string | null> {
    try {
      await this.bridge.call('app:openExternal', url);
      return null;
    } catch (error) {
      return describeError(error).message;
    }
  }

  async copyText(text: string): Promise<string | null> {
    try {
      await this.bridge.call('app:copyText', text);
      return null;
    } catch (error) {
      return describeError(error).message;
    }
  }

  async logout(): Promise<void> {
    this.loginGen++;
    this.orderGen++;
    try {
      await this.bridge.call('backend:logout');
    } catch {
      // Signing out always drops the local session.
    }
    this.dispatch({ type: 'signedOut' });
  }

  /** Starts a payment of amount roubles, bought as whole top-up units. */
  async topup(amount: number): Promise<void> {
    const unit = this.getState().profile?.topupUnit ?? 1;
    const quantity = topupQuantity(amount, unit);
    if (quantity === null) {
      this.dispatch({ type: 'topupFailed', message: `Сумма должна быть кратна ${unit} ₽.` });
      return;
    }
    const gen = ++this.orderGen;
    this.dispatch({ type: 'topupCreating', amount });
    let reply: unknown;
    try {
      reply = await this.bridge.call('backend:topup', quantity, '');
    } catch (error) {
      if (gen !== this.orderGen) return;
      this.fail(error, (message) => this.dispatch({ type: 'topupFailed', message }));
      return;
    }
    if (gen !== this.orderGen) return;
    this.dispatch({ type: 'topupCreated', amount, reply });
    const t = this.getState().topup;
    if (t.phase !== 'awaiting') return;
    if (t.url) {
      void this.openLink(t.url).then((error) => {
        if (gen === this.orderGen) this.dispatch({ type: 'paymentLinkOpened', opened: error === null });
      });
    } else {
      this.dispatch({ type: 'paymentLinkOpened', opened: false });
    }
    await this.watchOrder(gen);
  }

  private async watchOrder(gen: number): Promise<void> {
    const started = Date.now();
    while (gen === this.orderGen && Date.now() - started < this.timing.orderLimitMs) {
      await sleep(this.timing.orderPollMs);
      if (gen !== this.orderGen || this.getState().topup.phase !== 'awaiting') return;
      await this.checkOrder();
      if (this.getState().topup.phase !== 'awaiting') return;
    }
  }

  /** One look at the payment; manual when the user pressed «Проверить оплату». */
  async checkOrder(manual = false): Promise<void> {
    const t = this.getState().topup;
    if (t.phase !== 'awaiting') return;
    const gen = this.orderGen;
    this.dispatch({ type: 'orderChecking' });
    let reply: unknown;
    try {
      reply = await this.bridge.call('backend:orderStatus', t.orderId);
    } catch (error) {
      if (gen !== this.orderGen) return;
      const network = describeError(error).kind === 'network';
      this.fail(error, (message) =>
        this.dispatch({ type: 'orderCheckFailed', message: network ? SERVICE_TEXT.orderTrouble : message }),
      );
      return;
    }
    if (gen !== this.orderGen) return;
    this.dispatch({ type: 'orderStatus', reply, manual });
    // A paid order whose reply carries no balance: fetch it from the profile.
    const r = (reply ?? {}) as { status?: unknown; balance?: unknown };
    if (orderPhase(typeof r.status === 'string' ? r.status : '') === 'paid' && r.balance === undefined)
      void this.loadProfile();
  }

  dismissTopup(): void {
    this.orderGen++;
    this.dispatch({ type: 'topupReset' });
  }

  /** Applies a promo code; true when the server accepted it. */
  async redeem(code: string): Promise<boolean> {
    const trimmed = code.trim();
    if (trimmed === '') {
      this.dispatch({ type: 'promoFailed', message: 'Введите промокод.' });
      return false;
    }
    this.dispatch({ type: 'promoRedeeming' });
    try {
      this.dispatch({ type: 'promoRedeemed', reply: await this.bridge.call('backend:redeemPromo', trimmed) });
      return true;
    } catch (error) {
      this.fail(error, (message) => this.dispatch({ type: 'promoFailed', message }));
      return false;
    }
  }

  resetPromo(): void {
    this.dispatch({ type: 'promoReset' });
  }

  /**
   * Reports a failed account call. An expired session returns to sign-in (and
   * nothing else is shown); a required update raises the update notice and the
   * message is still shown where the action was.
   */
  private fail(error: unknown, show: (message: string) => void): void {
    const { message, kind } = describeError(error);
    if (kind === 'unauthorized') {
      this.loginGen++;
      this.orderGen++;
      this.dispatch({ type: 'unauthorized', message });
      return;
    }
    if (kind === 'update') this.dispatch({ type: 'updateRequired', message });
    show(message);
  }
}
