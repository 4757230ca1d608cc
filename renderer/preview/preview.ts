// Scenarios for working on screens without the application: each sets the
// state record and the replies of the scripted bridge, then starts the page.
// In the console, window.__fake.setState({...}) changes the record live.
type Fake = {
  configure(cfg: { state?: Record<string, unknown>; replies?: Record<string, unknown> }): void;
};
const fake = (window as unknown as { __fake: Fake }).__fake;

const base = {
  step: 'account',
  activity: { kind: 'idle', message: '' },
  toolsReady: true,
  isAuthenticated: false,
  needsTwoFactorCode: false,
  accountEmail: '',
  isBusy: false,
  devices: [],
  selectedDeviceID: null,
  deviceTools: true,
  downloadLog: '[10:00:00] Zezaduv58: пример строки журнала',
};
const me = { data: { name: 'Анна', email: 'anna@example.ru', balance: 1250, prices: { install: 50, topup_unit: 50 } } };
const signedIn = {
  'backend:hasToken': { data: true },
  'backend:me': me,
  'backend:announcement': { data: { announcement: { title: 'Добро пожаловать', text: 'Это предпросмотр страницы.' } } },
  'backend:topup': { data: { order_id: 'ord_1', payment_url: 'https://example.invalid/pay/ord_1' } },
  'backend:orderStatus': { data: { status: 'pending' } },
  'backend:redeemPromo': { data: { detail: 'Промокод активирован: +100 ₽.', balance: 1350 } },
};

const scenarios: Record<string, { state: Record<string, unknown>; replies: Record<string, unknown> }> = {
  setup: { state: { ...base, step: 'setup', toolsReady: false, isBusy: true, activity: { kind: 'working', message: 'Проверяем компоненты…' } }, replies: {} },
  'setup-failed': { state: { ...base, step: 'setup', toolsReady: false, activity: { kind: 'failure', message: 'Не удалось подготовить компоненты.' } }, replies: {} },
  signin: {
    state: base,
    replies: {
      'backend:hasToken': { data: false },
      'backend:loginStart': { data: { verification_url: 'https://example.invalid/device', browser_opened: false } },
      'backend:loginPoll': { data: { status: 'pending' } },
    },
  },
  apple: { state: base, replies: signedIn },
  code: { state: { ...base, isBusy: true, needsTwoFactorCode: true, accountEmail: 'anna@icloud.com' }, replies: signedIn },
  devices: {
    state: {
      ...base,
      step: 'application',
      isAuthenticated: true,
      accountEmail: 'anna@icloud.com',
      devices: [
        { id: '00008030-000A1B2C3D4E5F01', name: 'iPhone Анны' },
        { id: '00008101-001122334455667A', name: 'Рабочий iPhone' },
      ],
      selectedDeviceID: '00008030-000A1B2C3D4E5F01',
    },
    replies: signedIn,
  },
};

const chosen = location.hash.slice(1) || 'devices';
const scenario = scenarios[chosen] ?? scenarios.devices;
fake.configure({ state: scenario.state, replies: scenario.replies });
window.addEventListener('hashchange', () => location.reload());
void import('../src/main');
export {};
