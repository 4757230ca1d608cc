// Serves the built page, drives Debian's chromium with playwright-core, and
// gives each test a fresh page on the scripted bridge of fake-bridge.js.
import { chromium } from 'playwright-core';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { createServer } from 'node:http';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, existsSync, mkdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { dirname, extname, join, normalize, resolve, sep } from 'node:path';
import { tmpdir } from 'node:os';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const fakeBridge = readFileSync(join(here, 'fake-bridge.js'), 'utf8');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

export function serve(root) {
  const base = resolve(root);
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = normalize(join(base, path));
    if (!file.startsWith(base + sep) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server)));
}

/** The record the page holds before the first state event. */
export const defaultState = JSON.parse(readFileSync(join(here, '../../src/initial-state.json'), 'utf8'));

/** A prepared application: components ready, Apple ID still to sign in. */
export const readyState = { ...defaultState, step: 'account', toolsReady: true, goIosReady: true };

export async function launch() {
  const profile = mkdtempSync(join(tmpdir(), 'zz-page-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.ZZ_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1180, height: 800 },
    locale: 'ru-RU',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--no-first-run',
      '--disable-sync',
    ],
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/**
 * Opens the page on a scripted bridge. config: {state, replies, clock}; the
 * state given is merged over the default record; clock installs a fake clock.
 */
export async function openPage(context, url, config = {}) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  const cfg = { state: { ...defaultState, ...(config.state ?? {}) }, replies: config.replies ?? {} };
  await page.addInitScript({ content: `${fakeBridge}\nwindow.__fake.configure(${JSON.stringify(cfg)});` });
  // A fake clock lets a test move time on instead of waiting for it.
  if (config.clock) await page.clock.install();
  await page.goto(url);
  const fake = {
    page,
    errors,
    sent: () => page.evaluate(() => window.__fake.sent),
    channels: () => page.evaluate(() => window.__fake.channels()),
    setState: (patch) => page.evaluate((p) => window.__fake.setState(p), patch),
    push: (message) => page.evaluate((m) => window.__fake.push(m), message),
    answer: (channel, reply) => page.evaluate(([c, r]) => window.__fake.answer(c, r), [channel, reply]),
    configure: (c) => page.evaluate((x) => window.__fake.configure(x), c),
    /** Waits until a request on channel was sent; returns the last one. */
    async request(channel, timeout = 5000) {
      await page.waitForFunction((c) => window.__fake.sent.some((r) => r.channel === c), channel, { timeout });
      const all = await page.evaluate(() => window.__fake.sent);
      return all.filter((r) => r.channel === channel).pop();
    },
    /** Waits until exactly n requests on channel were sent. */
    async waitCount(channel, n, timeout = 5000) {
      await page.waitForFunction(([c, k]) => window.__fake.channels().filter((x) => x === c).length === k, [channel, n], { timeout });
    },
    async count(channel) {
      return (await page.evaluate(() => window.__fake.channels())).filter((c) => c === channel).length;
    },
  };
  return fake;
}

export function shotsDir(dir) {
  if (dir) mkdirSync(dir, { recursive: true });
  return dir;
}

/**
 * Opens the page with the real application behind the bridge: requests go to
 * the application's headless shell on standard input, its output lines are
 * pushed into the page as the window would. Each run gets its own data folder
 * and its own copy of the executable, whose "server.url" points at a closed
 * loopback port so that no call leaves the machine.
 */
export async function openOnApplication(context, url, appPath) {
  const home = mkdtempSync(join(tmpdir(), 'zz-page-app-'));
  const bundle = join(home, 'bundle');
  mkdirSync(bundle);
  copyFileSync(appPath, join(bundle, 'zezaduv58'), 0);
  symlinkSync(join(dirname(resolve(appPath)), 'resources'), join(bundle, 'resources'));
  writeFileSync(join(bundle, 'server.url'), 'http://127.0.0.1:9/api/desktop/\n');
  const child = spawn(join(bundle, 'zezaduv58'), ['--headless'], {
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CONFIG_HOME: join(home, 'config'),
      XDG_STATE_HOME: join(home, 'state'),
      XDG_CACHE_HOME: join(home, 'cache'),
      // No session bus: nothing may reach the user's real keyring.
      DBUS_SESSION_BUS_ADDRESS: 'unix:path=' + join(home, 'no-bus'),
    },
    stdio: ['pipe', 'pipe', process.env.ZZ_APP_STDERR ? 'inherit' : 'ignore'],
  });
  const exited = new Promise((ok) => child.on('exit', ok));
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const received = [];
  const sentToPage = [];
  await page.exposeFunction('__zzNative', (text) => {
    received.push(JSON.parse(text));
    child.stdin.write(text + '\n');
  });
  let chain = Promise.resolve();
  createInterface({ input: child.stdout }).on('line', (line) => {
    if (line.trim() === '') return;
    const message = JSON.parse(line);
    sentToPage.push(message);
    // Delivered one after another, in the order the application wrote them.
    chain = chain
      .then(() =>
        page.evaluate((m) => {
          if (m.type === 'rpc') window.__zzReplies = (window.__zzReplies || 0) + 1;
          if (window.__vuzurPush) window.__vuzurPush(m);
        }, message),
      )
      .catch(() => undefined);
  });
  const shim = fakeBridge.slice(0, fakeBridge.indexOf('  var fake = {'));
  await page.addInitScript({
    content: `${shim}\n  window.webkit = { messageHandlers: { vuzur: { postMessage: function (t) { window.__zzNative(t); } } } };\n})();`,
  });
  await page.goto(url);
  return {
    page,
    errors,
    received,
    sentToPage,
    async close() {
      await page.close();
      child.stdin.end();
      const timer = setTimeout(() => child.kill('SIGKILL'), 10000);
      await exited;
      clearTimeout(timer);
      rmSync(home, { recursive: true, force: true });
    },
  };
}
