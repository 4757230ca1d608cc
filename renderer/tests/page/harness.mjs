// Serves the built page, drives Debian's chromium with playwright-core, and
// gives each test a fresh page on the scripted bridge of fake-bridge.js.
import { chromium } from 'playwright-core';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, existsSync, mkdirSync } from 'node:fs';
import { extname, join, normalize, resolve, sep } from 'node:path';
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

export const defaultState = {
  step: 'setup',
  activity: { kind: 'idle', message: '' },
  toolsReady: false,
  isAuthenticated: false,
  appleUnreachable: false,
  needsTwoFactorCode: false,
  isSubmittingTwoFactorCode: false,
  accountEmail: '',
  isBusy: false,
  isDownloading: false,
  downloadStage: '',
  downloadedBytes: 0,
  expectedDownloadBytes: null,
  downloadElapsedSeconds: 0,
  downloadedIPA: null,
  downloadedIPAInfo: null,
  downloadedIdentifier: null,
  devices: [],
  selectedDeviceID: null,
  deviceTools: true,
  downloadLog: '',
  showsDeveloperInvite: false,
  licenseRequired: false,
  appUnavailable: false,
  appUnavailableReason: null,
  installingCatalogKey: null,
  installedCatalogKeys: [],
  catalogInstallStage: null,
  goIosReady: false,
  isStartingTunnel: false,
  driverMissing: false,
  installingDriver: false,
  appleTools: null,
  fiveG: null,
};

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
 * Opens the page on a scripted bridge. config: {state, replies}; the state
 * given is merged over the default record.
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
