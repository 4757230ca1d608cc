import { describe, expect, it, vi } from 'vitest';
import { Bridge, GENERIC_FAILURE, RpcError, type BridgeListener, findHost } from './bridge';

/** A host shaped like the injected window.chrome.webview shim. */
function fakeHost() {
  const listeners: BridgeListener[] = [];
  const posted: { channel: string; args: unknown[]; id: number }[] = [];
  return {
    posted,
    postMessage: (m: unknown) => posted.push(m as (typeof posted)[number]),
    addEventListener: (t: string, cb: BridgeListener) => {
      if (t === 'message') listeners.push(cb);
    },
    removeEventListener: (_t: string, cb: BridgeListener) => {
      const i = listeners.indexOf(cb);
      if (i >= 0) listeners.splice(i, 1);
    },
    push: (data: unknown) => listeners.slice().forEach((cb) => cb({ data })),
    listenerCount: () => listeners.length,
  };
}

describe('Bridge', () => {
  it('sends {channel, args, id} with distinct ids and settles each call by its id', async () => {
    const host = fakeHost();
    const bridge = new Bridge(host);
    const a = bridge.call('model:state');
    const b = bridge.call('backend:topup', 500, 'card');
    expect(host.posted).toEqual([
      { channel: 'model:state', args: [], id: 1 },
      { channel: 'backend:topup', args: [500, 'card'], id: 2 },
    ]);
    // Replies may come back in any order.
    host.push({ type: 'rpc', id: 2, ok: true, data: { order_id: 'x' } });
    host.push({ type: 'rpc', id: 1, ok: true, data: { step: 'setup' } });
    await expect(b).resolves.toEqual({ order_id: 'x' });
    await expect(a).resolves.toEqual({ step: 'setup' });
    expect(bridge.pendingCount).toBe(0);
  });

  it.each([
    ['error text and kind as sent', { error: 'Сессия Zezaduv58 истекла. Войдите снова.', kind: 'unauthorized' }, 'Сессия Zezaduv58 истекла. Войдите снова.', 'unauthorized'],
    ['missing kind counts as error', { error: 'Некорректная ссылка' }, 'Некорректная ссылка', 'error'],
    ['missing text gets the generic message', { kind: 'network' }, GENERIC_FAILURE, 'network'],
  ])('rejects a failed reply: %s', async (_name, reply, message, kind) => {
    const host = fakeHost();
    const bridge = new Bridge(host);
    const p = bridge.call('backend:me');
    host.push({ type: 'rpc', id: 1, ok: false, ...reply });
    const error = await p.catch((e) => e);
    expect(error).toBeInstanceOf(RpcError);
    expect(error).toMatchObject({ message, kind, channel: 'backend:me' });
  });

  it('success with no data resolves to null', async () => {
    const host = fakeHost();
    const bridge = new Bridge(host);
    const p = bridge.call('model:prepare');
    host.push({ type: 'rpc', id: 1, ok: true });
    await expect(p).resolves.toBeNull();
  });

  it('hands events to every subscriber and ignores malformed or unknown messages', () => {
    const host = fakeHost();
    const bridge = new Bridge(host);
    const seen: [string, unknown][] = [];
    const off = bridge.onEvent((c, d) => seen.push([c, d]));
    bridge.onEvent(() => {
      throw new Error('a broken subscriber');
    });
    const err = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    host.push({ type: 'event', channel: 'balance', data: { balance: 10 } });
    host.push('{"type":"event","channel":"state","data":{"step":"account"}}');
    for (const junk of [null, 42, 'not json', [], { type: 'event' }, { type: 'rpc', id: 99, ok: true }, { type: 'other' }])
      host.push(junk);
    off();
    host.push({ type: 'event', channel: 'balance', data: { balance: 11 } });
    expect(seen).toEqual([
      ['balance', { balance: 10 }],
      ['state', { step: 'account' }],
    ]);
    expect(err).toHaveBeenCalled();
    err.mockRestore();
  });

  it('a host that throws on post rejects the call instead of leaving it open', async () => {
    const host = fakeHost();
    host.postMessage = () => {
      throw new Error('gone');
    };
    const bridge = new Bridge(host);
    await expect(bridge.call('model:state')).rejects.toMatchObject({ message: GENERIC_FAILURE });
    expect(bridge.pendingCount).toBe(0);
  });

  it('dispose removes the listener', () => {
    const host = fakeHost();
    new Bridge(host).dispose();
    expect(host.listenerCount()).toBe(0);
  });
});

describe('findHost', () => {
  it('finds window.chrome.webview only when it can post and listen', () => {
    const host = fakeHost();
    expect(findHost({ chrome: { webview: host } })).toBe(host);
    expect(findHost({})).toBeNull();
    expect(findHost({ chrome: {} })).toBeNull();
    expect(findHost({ chrome: { webview: { postMessage: () => undefined } } })).toBeNull();
  });
});
