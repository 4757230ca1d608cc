// Client side of the message bridge to the native application.
// Requests go out through window.chrome.webview.postMessage as
// {channel, args, id}; replies {type:"rpc", id, ok, data | error+kind} settle
// the matching call, events {type:"event", channel, data} go to subscribers.

export interface BridgeMessageEvent {
  data: unknown;
}
export type BridgeListener = (event: BridgeMessageEvent) => void;

export interface WebviewHost {
  postMessage(message: unknown): void;
  addEventListener(type: string, listener: BridgeListener): void;
  removeEventListener?(type: string, listener: BridgeListener): void;
}

export const GENERIC_FAILURE =
  'Что-то пошло не так. Попробуйте ещё раз. Если ошибка повторяется, откройте журнал операций, нажмите «Скопировать» и пришлите текст в поддержку.';

export class RpcError extends Error {
  readonly kind: string;
  readonly channel: string;
  constructor(message: string, kind: string, channel: string) {
    super(message);
    this.name = 'RpcError';
    this.kind = kind;
    this.channel = channel;
  }
}

export type EventHandler = (channel: string, data: unknown) => void;

interface Pending {
  channel: string;
  resolve: (value: unknown) => void;
  reject: (error: RpcError) => void;
}

function asObject(value: unknown): Record<string, unknown> | null {
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      return null;
    }
  }
  return value !== null && typeof value === 'object' && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : null;
}

export class Bridge {
  private nextId = 1;
  private readonly pending = new Map<number, Pending>();
  private readonly handlers = new Set<EventHandler>();
  private readonly listener: BridgeListener;

  constructor(private readonly host: WebviewHost) {
    this.listener = (event) => this.receive(event?.data);
    host.addEventListener('message', this.listener);
  }

  /** Sends one request; resolves with the reply's data or rejects with RpcError. */
  call<T = unknown>(channel: string, ...args: unknown[]): Promise<T> {
    const id = this.nextId++;
    return new Promise<T>((resolve, reject) => {
      this.pending.set(id, { channel, resolve: resolve as (v: unknown) => void, reject });
      try {
        this.host.postMessage({ channel, args, id });
      } catch {
        this.pending.delete(id);
        reject(new RpcError(GENERIC_FAILURE, 'error', channel));
      }
    });
  }

  /** Subscribes to native events; returns the unsubscribe function. */
  onEvent(handler: EventHandler): () => void {
    this.handlers.add(handler);
    return () => this.handlers.delete(handler);
  }

  /** Number of requests still waiting for their reply. */
  get pendingCount(): number {
    return this.pending.size;
  }

  dispose(): void {
    this.host.removeEventListener?.('message', this.listener);
    this.handlers.clear();
  }

  private receive(raw: unknown): void {
    const msg = asObject(raw);
    if (!msg) return;
    if (msg.type === 'rpc') this.settle(msg);
    else if (msg.type === 'event' && typeof msg.channel === 'string') {
      for (const handler of [...this.handlers]) {
        try {
          handler(msg.channel, msg.data ?? null);
        } catch (error) {
          console.error(error);
        }
      }
    }
  }

  private settle(msg: Record<string, unknown>): void {
    const id = typeof msg.id === 'number' ? msg.id : Number.NaN;
    const entry = this.pending.get(id);
    if (!entry) return;
    this.pending.delete(id);
    if (msg.ok === true) {
      entry.resolve(msg.data ?? null);
      return;
    }
    const text = typeof msg.error === 'string' && msg.error.trim() !== '' ? msg.error : GENERIC_FAILURE;
    const kind = typeof msg.kind === 'string' && msg.kind !== '' ? msg.kind : 'error';
    entry.reject(new RpcError(text, kind, entry.channel));
  }
}

/** The host object the application injects, or null when the page runs elsewhere. */
export function findHost(win: unknown = globalThis): WebviewHost | null {
  const webview = (win as { chrome?: { webview?: Partial<WebviewHost> } })?.chrome?.webview;
  if (webview && typeof webview.postMessage === 'function' && typeof webview.addEventListener === 'function') {
    return webview as WebviewHost;
  }
  return null;
}

/** Turns anything thrown by a call into a message and kind for the user. */
export function describeError(error: unknown): { message: string; kind: string } {
  if (error instanceof RpcError) return { message: error.message, kind: error.kind };
  return { message: GENERIC_FAILURE, kind: 'error' };
}
