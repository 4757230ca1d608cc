// Page tests: the built page against a scripted bridge, one fresh page per
// case. Usage: node tests/page/run.mjs [built page folder] [screenshot folder]
import assert from 'node:assert/strict';
import { resolve, join } from 'node:path';
import { existsSync } from 'node:fs';
import { launch, openPage, openOnApplication, readyState, serve, shotsDir } from './harness.mjs';

const pageDir = resolve(process.argv[2] ?? 'dist');
const shots = shotsDir(process.argv[3] ?? process.env.ZZ_PAGE_SHOTS);
const only = process.env.ZZ_PAGE_ONLY;

if (!existsSync(join(pageDir, 'index.html'))) {
  console.error(`page tests: no built page in ${pageDir}`);
  process.exit(1);
}

const signedIn = {
  'backend:hasToken': { data: true },
  'backend:me': { data: { email: 'anna@example.ru', name: 'Анна', balance: 1250 } },
  'backend:announcement': { data: null },
};
const apple = { ...readyState, step: 'application', isAuthenticated: true, accountEmail: 'anna@icloud.com' };
const twoPhones = [
  { id: '00008030-000A1B2C3D4E5F01', name: 'iPhone Анны' },
  { id: '00008101-001122334455667A', name: 'Рабочий iPhone' },
];

const tests = [];
const test = (name, fn) => tests.push({ name, fn });

let ctx;
let url;
let opened = [];
async function open(config, size) {
  const fake = await openPage(ctx.context, url, config);
  opened.push(fake);
  if (size) await fake.page.setViewportSize(size);
  return fake;
}
async function openIphone(fake) {
  await fake.page.getByRole('navigation').getByRole('button', { name: /iPhone/ }).click();
}
async function shot(fake, name) {
  if (shots) await fake.page.screenshot({ path: join(shots, `${name}.png`), animations: 'disabled' });
}
const text = (fake, selector) => fake.page.locator(selector).innerText();

// --- Start-up

test('asks for the state record and the service session on load', async () => {
  const f = await open({ state: readyState, replies: { 'backend:hasToken': { data: false } } });
  await f.request('backend:hasToken');
  const channels = await f.channels();
  assert.ok(channels.includes('model:state'));
  const first = (await f.sent()).find((r) => r.channel === 'model:state');
  assert.deepEqual(first.args, []);
  assert.equal(typeof first.id, 'number');
});

test('setup step shows the running preparation with progress', async () => {
  const f = await open({ state: { isBusy: true, activity: { kind: 'working', message: 'Скачиваем go-ios…' } } });
  await f.page.getByRole('progressbar').waitFor();
  assert.match(await text(f, '.setup-message'), /Скачиваем go-ios…/);
  await f.setState({ activity: { kind: 'working', message: 'Проверяем сессию Apple ID…' } });
  await f.page.getByText('Проверяем сессию Apple ID…').waitFor();
  assert.equal(await f.page.getByRole('button', { name: 'Повторить' }).count(), 0);
  await shot(f, 'setup-working');
});

test('failed preparation offers a retry and the log', async () => {
  const f = await open({
    state: {
      activity: { kind: 'failure', message: 'Не удалось скачать компоненты. Проверьте интернет.' },
      downloadLog: '[10:00:01] Zezaduv58: этап загрузки ipatool\n[10:00:02] Zezaduv58: техническая причина ошибки — timeout',
    },
  });
  await f.page.getByRole('heading', { name: 'Не удалось подготовить Zezaduv58' }).waitFor();
  assert.match(await text(f, '.setup-message'), /Проверьте интернет/);
  await f.page.getByRole('button', { name: 'Журнал операций' }).click();
  await f.page.getByRole('log').waitFor();
  assert.match(await f.page.getByRole('log').innerText(), /этап загрузки ipatool/);
  await shot(f, 'setup-failed');
  await f.page.getByRole('button', { name: 'Повторить' }).click();
  await f.request('model:prepare');
  await f.setState({ isBusy: true, activity: { kind: 'working', message: 'Проверяем компоненты…' } });
  await f.page.getByRole('progressbar').waitFor();
  await f.setState({ step: 'account', toolsReady: true, isBusy: false, activity: { kind: 'success', message: 'Компоненты готовы. Войдите в Apple ID.' } });
  await f.page.getByRole('navigation', { name: 'Разделы' }).waitFor();
});

test('no App Store tool: the failure names the command that adds one', async () => {
  const f = await open({
    state: {
      activity: { kind: 'failure', message: 'В этой версии Zezaduv58 нет компонента для работы с App Store. Скачайте свежую версию с zezaduv58.ru.' },
    },
  });
  await f.page.getByRole('heading', { name: 'Не удалось подготовить Zezaduv58' }).waitFor();
  await f.page.getByText('zezaduv58 --add-ipatool ПУТЬ_К_IPATOOL').waitFor();
  await shot(f, 'setup-no-appstore-tool');
});

// --- Service account

test('device sign-in: browser link, copy and open fallbacks, polling until approved', async () => {
  const f = await open({
    state: readyState,
    replies: {
      'backend:hasToken': { data: false },
      'backend:loginStart': { data: { verification_url: 'https://zezaduv58.ru/device?c=AB12', browser_opened: false, user_code: 'AB12-CD34' } },
      'backend:loginPoll': [{ data: { status: 'pending' } }, { data: { status: 'approved', user: { email: 'anna@example.ru' } } }],
      'backend:me': { data: { email: 'anna@example.ru', name: 'Анна', balance: 1250 } },
      'app:openExternal': { data: true },
      'app:copyText': { data: true },
    },
  });
  await f.page.getByRole('heading', { name: 'Вход в аккаунт Zezaduv58' }).waitFor();
  await shot(f, 'service-signin');
  await f.page.getByRole('button', { name: 'Войти через браузер' }).click();
  await f.page.getByRole('heading', { name: 'Подтвердите вход в браузере' }).waitFor();
  assert.equal(await f.page.getByLabel('Ссылка для входа').inputValue(), 'https://zezaduv58.ru/device?c=AB12');
  await f.page.getByText('Браузер не открылся автоматически').waitFor();
  await f.page.getByText('AB12-CD34').waitFor();
  await shot(f, 'service-waiting');
  await f.page.getByRole('button', { name: 'Копировать' }).click();
  assert.deepEqual((await f.request('app:copyText')).args, ['https://zezaduv58.ru/device?c=AB12']);
  await f.page.getByText('Ссылка скопирована').waitFor();
  await f.page.getByRole('button', { name: 'Открыть', exact: true }).click();
  assert.deepEqual((await f.request('app:openExternal')).args, ['https://zezaduv58.ru/device?c=AB12']);
  await f.request('backend:loginPoll');
  await f.request('backend:me', 8000);
  // Signed in: the next step, the Apple ID, opens by itself, and the sign-in is confirmed.
  await f.page.getByRole('heading', { name: 'Apple ID', exact: true }).waitFor();
  await f.page.locator('.statusbar-line[data-kind="success"]', { hasText: 'Вы вошли как anna@example.ru.' }).waitFor();
  await shot(f, 'service-signed-in');
  assert.match(await text(f, '.sidebar'), /Баланс 1\s250\s₽/);
  assert.equal(await f.count('backend:loginPoll'), 2);
});

test('expired or refused sign-in ends with the reason and a fresh start', async () => {
  const f = await open({
    state: readyState,
    replies: {
      'backend:hasToken': { data: false },
      'backend:loginStart': { data: { verification_url: 'https://zezaduv58.ru/device', browser_opened: true } },
      'backend:loginPoll': { data: { status: 'expired', detail: 'Запрос на вход устарел.' } },
    },
  });
  await f.page.getByRole('button', { name: 'Войти через браузер' }).click();
  await f.page.getByText('Ждём подтверждения…').waitFor();
  assert.equal(await f.page.getByText('Браузер не открылся автоматически').count(), 0);
  await f.page.locator('#main').getByText('Запрос на вход устарел.').waitFor({ timeout: 6000 });
  await f.page.getByRole('button', { name: 'Начать вход заново' }).click();
  await f.waitCount('backend:loginStart', 2);
});

test('cancelling the sign-in stops polling and returns to the start', async () => {
  const f = await open({
    state: readyState,
    replies: {
      'backend:hasToken': { data: false },
      'backend:loginStart': { data: { verification_url: 'https://zezaduv58.ru/device', browser_opened: true } },
      'backend:loginPoll': { data: { status: 'pending' } },
    },
  });
  await f.page.getByRole('button', { name: 'Войти через браузер' }).click();
  await f.page.getByRole('button', { name: 'Отменить вход' }).click();
  await f.request('backend:loginCancel');
  await f.page.getByRole('button', { name: 'Войти через браузер' }).waitFor();
  const polls = await f.count('backend:loginPoll');
  await f.page.waitForTimeout(2600);
  assert.equal(await f.count('backend:loginPoll'), polls);
});

test('an expired service session returns to sign-in with the reason', async () => {
  const f = await open({
    state: readyState,
    replies: {
      'backend:hasToken': { data: true },
      'backend:me': { error: 'Сессия Zezaduv58 истекла. Войдите снова.', kind: 'unauthorized' },
    },
  });
  await f.page.locator('#main').getByText('Сессия Zezaduv58 истекла. Войдите снова.').waitFor();
  await f.page.getByRole('button', { name: 'Войти через браузер' }).waitFor();
});

test('a reply of kind update asks to update the application', async () => {
  const f = await open({
    state: readyState,
    replies: {
      ...signedIn,
      'backend:me': { error: 'Обновите приложение Zezaduv58 до последней версии, чтобы продолжить.', kind: 'update' },
      'update:check': { data: { supported: false, current: '1.2.9', available: false } },
    },
  });
  await f.page.getByText('Нужна новая версия Zezaduv58').waitFor();
  await f.page.getByRole('button', { name: 'Проверить обновление' }).click();
  await f.request('update:check');
  await f.page.getByText('Установите новую версию Zezaduv58 с сайта сервиса').waitFor();
  await shot(f, 'update-required');
});

test('account shows profile, balance, announcement; balance events update it', async () => {
  const f = await open({
    state: apple,
    replies: {
      ...signedIn,
      'backend:announcement': { data: { title: 'Новая версия каталога', text: 'В каталоге появились новые приложения.' } },
    },
  }, { width: 1024, height: 700 });
  await f.page.getByRole('button', { name: /Аккаунт/ }).click();
  await f.page.getByRole('heading', { name: 'Аккаунт Zezaduv58' }).waitFor();
  await f.page.getByText('В каталоге появились новые приложения.').waitFor();
  assert.match(await text(f, '.balance-value'), /1\s250\s₽/);
  assert.match(await text(f, '.screen-head'), /Анна/);
  await shot(f, 'account');
  await f.push({ type: 'event', channel: 'balance', data: { balance: 990 } });
  await f.page.locator('.balance-value', { hasText: '990' }).waitFor();
});

test('account whose profile cannot be loaded says why and retries; sidebar opens screens by keyboard', async () => {
  const f = await open({
    state: apple,
    replies: {
      ...signedIn,
      'backend:me': [
        { error: 'Нет связи с сервером Zezaduv58. Проверьте подключение к интернету.', kind: 'network' },
        { data: { email: 'anna@example.ru', balance: 40 } },
      ],
    },
  });
  const nav = f.page.getByRole('navigation', { name: 'Разделы' });
  await nav.getByText('Вход выполнен').waitFor();
  await f.page.getByRole('heading', { name: 'Установка', exact: true }).waitFor();
  await nav.getByRole('button', { name: /Аккаунт/ }).focus();
  await f.page.keyboard.press('Enter');
  await f.page.locator('#main').getByText('Нет связи с сервером Zezaduv58').waitFor();
  await f.page.waitForFunction(() => document.activeElement?.textContent === 'Аккаунт Zezaduv58', null, { timeout: 3000 });
  await shot(f, 'account-offline');
  await f.page.getByRole('button', { name: 'Повторить' }).click();
  await f.page.locator('.balance-value', { hasText: '40' }).waitFor();
  assert.equal(await f.count('backend:me'), 2);
});

test('top-up opens the payment and follows the order until it is paid', async () => {
  const f = await open({
    state: apple,
    replies: {
      ...signedIn,
      'backend:topup': { data: { order_id: 'ord-17', payment_url: 'https://pay.zezaduv58.ru/ord-17', status: 'pending' } },
      'backend:orderStatus': { hold: true },
      'app:openExternal': { data: true },
    },
  });
  await f.page.getByRole('button', { name: /Аккаунт/ }).click();
  await f.page.getByText('1\u00a0000\u00a0₽').click();
  await f.page.getByRole('button', { name: 'Перейти к оплате' }).click();
  assert.deepEqual((await f.request('backend:topup')).args, [1000, '']);
  assert.deepEqual((await f.request('app:openExternal')).args, ['https://pay.zezaduv58.ru/ord-17']);
  await f.page.getByRole('heading', { name: /Ждём оплату 1\s000\s₽/ }).waitFor();
  await shot(f, 'topup-awaiting');
  await f.page.getByRole('button', { name: 'Проверить оплату' }).click();
  assert.deepEqual((await f.request('backend:orderStatus')).args, ['ord-17']);
  await f.answer('backend:orderStatus', { data: { status: 'paid', balance: 2250 } });
  await f.page.getByText(/Баланс пополнен на 1\s000\s₽/).waitFor();
  assert.match(await text(f, '.balance-value'), /2\s250\s₽/);
});

test('top-up refuses a bad amount, buys whole units, and shows a failed payment', async () => {
  const f = await open({
    state: apple,
    replies: {
      ...signedIn,
      'backend:me': { data: { email: 'anna@example.ru', balance: 100, prices: { install: 50, topup_unit: 50 } } },
      'backend:topup': { data: { order_id: 'ord-18', payment_url: 'https://pay.zezaduv58.ru/ord-18' } },
      'backend:orderStatus': { data: { status: 'cancelled' } },
      'app:openExternal': { data: true },
    },
  });
  await f.page.getByRole('button', { name: /Аккаунт/ }).click();
  await f.page.getByText('Другая сумма').click();
  await f.page.getByRole('button', { name: 'Перейти к оплате' }).click();
  await f.page.getByText('Введите сумму целым числом').waitFor();
  assert.equal(await f.count('backend:topup'), 0);
  await f.page.getByLabel('Сумма, ₽').fill('730');
  await f.page.getByRole('button', { name: 'Перейти к оплате' }).click();
  await f.page.getByText('Сумма должна быть кратна 50').waitFor();
  assert.equal(await f.count('backend:topup'), 0);
  await f.page.getByText('50 ₽ за одну').waitFor();
  await f.page.getByLabel('Сумма, ₽').fill('750');
  await f.page.getByRole('button', { name: 'Перейти к оплате' }).click();
  assert.deepEqual((await f.request('backend:topup')).args, [15, '']);
  await f.page.getByRole('button', { name: 'Проверить оплату' }).click();
  await f.page.getByText('Оплата не прошла').waitFor();
  await f.page.getByRole('button', { name: 'Попробовать снова' }).click();
  await f.page.getByRole('button', { name: 'Перейти к оплате' }).waitFor();
});

test('promo code: applied, refused', async () => {
  const f = await open({
    state: apple,
    replies: {
      ...signedIn,
      'backend:redeemPromo': [
        { data: { detail: 'Начислено 200 ₽.', balance: 1450 } },
        { error: 'Промокод уже использован.', kind: 'error' },
      ],
    },
  });
  await f.page.getByRole('button', { name: /Аккаунт/ }).click();
  const input = f.page.getByRole('textbox', { name: 'Промокод' });
  await input.fill('  SPRING ');
  await f.page.getByRole('button', { name: 'Применить' }).click();
  assert.deepEqual((await f.request('backend:redeemPromo')).args, ['SPRING']);
  await f.page.getByText('Начислено 200 ₽.').waitFor();
  assert.match(await text(f, '.balance-value'), /1\s450/);
  assert.equal(await input.inputValue(), '');
  await input.fill('SPRING');
  await input.press('Enter');
  await f.page.getByText('Промокод уже использован.').waitFor();
  assert.equal(await input.inputValue(), 'SPRING');
});

test('signing out of the service asks first, then returns to sign-in', async () => {
  const f = await open({ state: apple, replies: { ...signedIn, 'backend:logout': { data: true } } });
  await f.page.getByRole('button', { name: /Аккаунт/ }).click();
  await f.page.getByRole('button', { name: 'Выйти', exact: true }).click();
  const dialog = f.page.getByRole('dialog', { name: 'Выйти из аккаунта Zezaduv58?' });
  await dialog.waitFor();
  await shot(f, 'account-signout-confirm');
  await dialog.getByRole('button', { name: 'Отмена' }).click();
  assert.equal(await f.count('backend:logout'), 0);
  await f.page.getByRole('button', { name: 'Выйти', exact: true }).click();
  await f.page.getByRole('dialog').getByRole('button', { name: 'Выйти' }).click();
  await f.request('backend:logout');
  await f.page.getByRole('button', { name: 'Войти через браузер' }).waitFor();
});

// --- Apple ID

test('Apple ID: empty fields are refused without a request; sign-in then the code', async () => {
  const f = await open({ state: readyState, replies: { ...signedIn, 'model:appleLogin': { hold: true }, 'model:submitCode': { hold: true } } });
  await f.page.getByRole('heading', { name: 'Вход в Apple ID' }).waitFor();
  await shot(f, 'apple-form');
  await f.page.getByRole('button', { name: 'Войти', exact: true }).click();
  await f.page.getByText('Введите Apple ID и пароль.').waitFor();
  assert.equal(await f.count('model:appleLogin'), 0);
  await f.page.getByLabel('Apple ID (e-mail)').fill(' anna@icloud.com ');
  await f.page.getByLabel('Пароль').fill('secret pass');
  await f.page.getByLabel('Пароль').press('Enter');
  assert.deepEqual((await f.request('model:appleLogin')).args, ['anna@icloud.com', 'secret pass']);
  await f.setState({ isBusy: true, accountEmail: 'anna@icloud.com', activity: { kind: 'working', message: 'Входим в Apple ID…' } });
  await f.page.getByText('Первый вход может занять несколько минут').waitFor();
  assert.equal(await f.page.getByLabel('Пароль').isDisabled(), true);
  await shot(f, 'apple-signing-in');
  await f.setState({ needsTwoFactorCode: true, activity: { kind: 'working', message: 'Введите код с доверенного устройства Apple.' } });
  await f.answer('model:appleLogin', { data: null });
  const code = f.page.getByLabel('Код из шести цифр');
  await code.waitFor();
  await shot(f, 'apple-code');
  await code.pressSequentially('12a345');
  assert.equal(await code.inputValue(), '12345');
  assert.equal(await f.count('model:submitCode'), 0);
  await code.press('Enter');
  await f.page.getByText('Введите шестизначный код подтверждения.').waitFor();
  await code.pressSequentially('6');
  assert.deepEqual((await f.request('model:submitCode')).args, ['123456']);
  await f.setState({ isSubmittingTwoFactorCode: true, activity: { kind: 'working', message: 'Проверяем код…' } });
  await f.page.getByText('Проверяем код…').first().waitFor();
  // A wrong code keeps the field open for another try.
  await f.setState({ isSubmittingTwoFactorCode: false, activity: { kind: 'working', message: 'Введите код с доверенного устройства Apple.' } });
  await f.answer('model:submitCode', { data: null });
  await f.page.getByText('Apple не приняла код').waitFor();
  assert.equal(await code.inputValue(), '');
  await f.page.getByRole('button', { name: 'Отменить вход' }).click();
  await f.request('model:cancelLogin');
});

test('Apple ID: a failed sign-in shows its reason and the unreachable hint', async () => {
  const f = await open({ state: readyState, replies: { ...signedIn, 'model:appleLogin': { hold: true } } });
  await f.page.getByLabel('Apple ID (e-mail)').fill('anna@icloud.com');
  await f.page.getByLabel('Пароль').fill('pw');
  await f.page.getByRole('button', { name: 'Войти', exact: true }).click();
  await f.request('model:appleLogin');
  await f.setState({ appleUnreachable: true, activity: { kind: 'failure', message: 'Нет связи с Apple.' } });
  await f.answer('model:appleLogin', { data: null });
  await f.page.getByText('Не удаётся связаться с серверами Apple').waitFor();
  assert.match(await text(f, '.notice-warning'), /Нет связи с Apple\./);
  await shot(f, 'apple-unreachable');
  await f.setState({ appleUnreachable: false, activity: { kind: 'failure', message: 'Неверный пароль.' } });
  await f.page.locator('.form-card .notice-error', { hasText: 'Неверный пароль.' }).waitFor();
});

test('Apple ID: sign-in waits for components; signed in shows the account and signs out after confirmation', async () => {
  const f = await open({ state: { ...readyState, toolsReady: false }, replies: signedIn });
  await f.page.getByText('Компоненты ещё готовятся').waitFor();
  assert.equal(await f.page.getByRole('button', { name: 'Войти', exact: true }).isDisabled(), true);
  await f.setState({ ...apple });
  await f.page.getByRole('navigation').getByRole('button', { name: /Apple ID/ }).click();
  await f.page.locator('.connected-email', { hasText: 'anna@icloud.com' }).waitFor();
  await shot(f, 'apple-signed-in');
  await f.page.getByRole('button', { name: 'Далее: iPhone' }).click();
  await f.page.getByRole('heading', { name: 'iPhone', exact: true }).waitFor();
  await f.page.getByRole('navigation').getByRole('button', { name: /Apple ID/ }).click();
  await f.page.getByRole('button', { name: 'Выйти из Apple ID' }).click();
  await f.page.getByRole('dialog').getByRole('button', { name: 'Выйти' }).click();
  await f.request('model:appleLogout');
});

// --- iPhone

test('iPhone: no tools, then no device, each with a way forward', async () => {
  const f = await open({ state: { ...apple, deviceTools: false }, replies: signedIn });
  await openIphone(f);
  await f.page.getByRole('heading', { name: 'Компоненты для iPhone не найдены' }).waitFor();
  await shot(f, 'iphone-no-tools');
  const atLoad = await f.count('model:refreshDevices');
  await f.page.getByRole('button', { name: 'Проверить снова' }).click();
  await f.request('model:refreshDevices');
  await f.setState({ deviceTools: true });
  await f.page.getByRole('heading', { name: 'iPhone не найден' }).waitFor();
  await shot(f, 'iphone-empty');
  await f.page.getByRole('button', { name: 'Проверить снова' }).click();
  await f.waitCount('model:refreshDevices', atLoad + 2);
});

test('iPhone on Linux: what usbmuxd and trust say, in plain words', async () => {
  const f = await open({ state: { ...apple, phoneStack: { usbmuxd: 'absent', untrusted: [] } }, replies: signedIn });
  await openIphone(f);
  await f.page.getByRole('heading', { name: 'iPhone не найден' }).waitFor();
  await f.page.getByText('Служба связи с iPhone (usbmuxd) сейчас не запущена').waitFor();
  assert.match(await text(f, '.empty-card'), /запускается сама, когда iPhone подключают кабелем/);
  await shot(f, 'iphone-usbmuxd-absent');
  await f.setState({ phoneStack: { usbmuxd: 'refusing', untrusted: [] } });
  await f.page.getByText('Служба связи с iPhone (usbmuxd) не отвечает').waitFor();
  assert.match(await text(f, '.empty-card'), /sudo systemctl restart usbmuxd/);
  await shot(f, 'iphone-usbmuxd-refusing');
  // Running and nothing to say: no hint.
  await f.setState({ phoneStack: { usbmuxd: 'running', untrusted: [] } });
  await f.page.getByText('Служба связи с iPhone (usbmuxd)').first().waitFor({ state: 'detached' });
  // A phone that has not trusted this computer yet.
  await f.setState({ devices: twoPhones, selectedDeviceID: twoPhones[0].id, phoneStack: { usbmuxd: 'running', untrusted: [twoPhones[1].id] } });
  await f.page.getByText('iPhone ещё не доверяет этому компьютеру').waitFor();
  assert.match(await text(f, '.screen'), /Рабочий iPhone: разблокируйте телефон, нажмите «Доверять»/);
  await shot(f, 'iphone-untrusted');
  await f.setState({ phoneStack: { usbmuxd: 'running', untrusted: [] } });
  await f.page.getByText('iPhone ещё не доверяет этому компьютеру').waitFor({ state: 'detached' });
});

test('iPhone: list with selection by mouse and keyboard, and refresh', async () => {
  const f = await open({ state: { ...apple, devices: twoPhones, selectedDeviceID: twoPhones[0].id }, replies: signedIn });
  await openIphone(f);
  await f.page.getByRole('heading', { name: 'Подключено 2 устройства' }).waitFor();
  const first = f.page.getByRole('radio', { name: /iPhone Анны/ });
  assert.equal(await first.isChecked(), true);
  await shot(f, 'iphone-list');
  await f.page.getByText('Рабочий iPhone').click();
  assert.deepEqual((await f.request('model:selectDevice')).args, [twoPhones[1].id]);
  await f.setState({ selectedDeviceID: twoPhones[1].id });
  await f.page.locator('.device.is-selected', { hasText: 'Рабочий iPhone' }).waitFor();
  assert.match(await text(f, '.sidebar'), /Рабочий iPhone/);
  await f.page.getByRole('radio', { name: /Рабочий iPhone/ }).focus();
  await f.page.keyboard.press('ArrowUp');
  await f.page.waitForFunction(() => window.__fake.sent.filter((r) => r.channel === 'model:selectDevice').length === 2);
  const last = (await f.sent()).filter((r) => r.channel === 'model:selectDevice').pop();
  assert.deepEqual(last.args, [twoPhones[0].id]);
  await f.page.getByRole('button', { name: 'Обновить список' }).click();
  await f.request('model:refreshDevices');
});

// --- Install wizard

const telegram = {
  downloadedIPA: '/home/anna/.local/share/vuzur/Downloads/686449807.ipa',
  downloadedIdentifier: '686449807',
  downloadedIPAInfo: { bundleID: 'ph.telegra.Telegraph', displayName: 'Telegram', version: '11.2.1', minimumIOS: '15.0' },
};
const priced = {
  ...signedIn,
  'backend:me': { data: { email: 'anna@example.ru', name: 'Анна', balance: 1250, prices: { install: 50 } } },
};
const ready = { ...apple, ...telegram, step: 'device', devices: twoPhones, selectedDeviceID: twoPhones[0].id };

test('install: signed in lands on «Установка»; the field refuses bad input, takes a store link, shows progress and cancels', async () => {
  const f = await open({ state: apple, replies: { ...signedIn, 'model:download': { hold: true } } });
  await f.page.getByRole('heading', { name: 'Установка', exact: true }).waitFor();
  assert.match(await text(f, '.nav-item[aria-current="page"]'), /Установка/);
  await shot(f, 'install-empty');
  const field = f.page.getByLabel('App Store ID, bundle ID или ссылка на приложение');
  await f.page.getByRole('button', { name: 'Скачать' }).click();
  await f.page.getByText('Введите App Store ID, bundle ID или вставьте ссылку').waitFor();
  await field.fill('https://apps.apple.com/ru/app/telegram-messenger');
  await field.press('Enter');
  await f.page.getByText('В этой ссылке нет номера приложения').waitFor();
  assert.equal(await field.getAttribute('aria-invalid'), 'true');
  await shot(f, 'install-bad-input');
  assert.equal(await f.count('model:download'), 0);
  await field.fill('https://apps.apple.com/ru/app/telegram-messenger/id686449807?l=ru');
  await field.press('Enter');
  assert.deepEqual((await f.request('model:download')).args, ['686449807']);
  await f.setState({
    isBusy: true,
    isDownloading: true,
    downloadStage: 'Скачиваем IPA из App Store…',
    downloadedBytes: 61_200_000,
    expectedDownloadBytes: 153_000_000,
    downloadElapsedSeconds: 42,
    activity: { kind: 'working', message: 'Получаем приложение из App Store…' },
  });
  const bar = f.page.getByRole('progressbar', { name: 'Загрузка приложения' });
  await bar.waitFor();
  assert.equal(await bar.getAttribute('aria-valuenow'), '40');
  assert.match(await text(f, '.download-figures'), /61,2\sМБ из 153\sМБ · 40 %/);
  assert.match(await text(f, '.download-figures'), /Прошло 0:42/);
  assert.match(await text(f, '.sidebar'), /Скачиваем… 40 %/);
  await shot(f, 'install-downloading');
  await f.setState({ downloadStage: 'Перезапускаем запрос к App Store…', downloadedBytes: 0, expectedDownloadBytes: null, downloadElapsedSeconds: 31 });
  await f.page.getByText('App Store ещё не начал передачу').waitFor();
  assert.equal(await bar.getAttribute('aria-valuenow'), null);
  await f.page.getByText('Перезапускаем запрос к App Store…').waitFor();
  await shot(f, 'install-waiting');
  await f.page.getByRole('button', { name: 'Отменить' }).click();
  await f.request('model:cancelDownload');
  await f.page.getByText('Останавливаем загрузку…').waitFor();
  await f.setState({ isBusy: false, isDownloading: false, activity: { kind: 'success', message: 'Загрузка остановлена.' } });
  await f.answer('model:download', { data: false });
  await f.page.getByText('Загрузка остановлена. Неполный файл удалён.').waitFor();
  assert.equal(await field.inputValue(), '686449807');
});

test('install: another version is picked from the list, newest first, and downloaded by its id', async () => {
  const ids = Array.from({ length: 12 }, (_, i) => String(862400530 - 100 * i));
  const f = await open({
    state: apple,
    replies: {
      ...signedIn,
      'model:listVersions': { hold: true },
      'model:versionInfo': { hold: true },
      'model:cancelVersions': { data: null },
      'model:download': { hold: true },
    },
  });
  const field = f.page.getByLabel('App Store ID, bundle ID или ссылка на приложение');
  await field.fill('1000000001');
  await f.page.getByText('Версия: последняя').waitFor();
  await shot(f, 'install-version-latest');
  await f.page.getByRole('button', { name: 'Выбрать другую версию' }).click();
  assert.deepEqual((await f.request('model:listVersions')).args, ['1000000001']);
  await f.page.getByText('Получаем список версий из App Store…').waitFor();
  await f.answer('model:listVersions', { data: { identifier: '1000000001', versions: ids } });
  // The first screen's rows ask for their facts, a few at a time.
  const rows = f.page.getByRole('list', { name: 'Версии, сначала новые' }).getByRole('listitem');
  await rows.nth(9).waitFor();
  assert.equal(await rows.count(), 10);
  await f.waitCount('model:versionInfo', 3);
  const facts = [
    { displayVersion: '5.3', releaseDate: '2024-09-16T10:00:00Z' },
    { displayVersion: '5.2.2', releaseDate: '2024-05-27T10:00:00Z' },
    { displayVersion: '5.2.1', releaseDate: '2024-03-12T10:00:00Z' },
  ];
  for (let i = 0; i < 3; i++) await f.answer('model:versionInfo', { data: { id: ids[i], ...facts[i] } });
  await f.answer('model:versionInfo', { error: 'Не удалось узнать сведения об этой версии.', kind: 'error' });
  await f.page.getByText('Версия 5.2.1 от 12 марта 2024').waitFor();
  await f.page.getByText('Не удалось узнать').waitFor();
  assert.ok((await f.count('model:versionInfo')) <= 7);
  await shot(f, 'install-version-picker');
  await f.page.getByRole('button', { name: 'Выбрать Версия 5.2.1 от 12 марта 2024' }).click();
  await f.page.getByText('Версия 5.2.1 от 12 марта 2024, не последняя').waitFor();
  await f.request('model:cancelVersions');
  await shot(f, 'install-version-chosen');
  await f.page.getByRole('button', { name: 'Скачать' }).click();
  assert.deepEqual((await f.request('model:download')).args, ['1000000001', ids[2]]);
  // The card of the downloaded package names the older version and its date.
  await f.setState({
    downloadedIPA: '/home/anna/.local/share/vuzur/Downloads/app-1000000001-862400330.ipa',
    downloadedIdentifier: '1000000001',
    downloadedIPAInfo: { bundleID: 'local.zezaduv58.demo', displayName: 'Демо-приложение', version: '5.2.1', minimumIOS: '15.0' },
    downloadedVersion: { id: ids[2], displayVersion: '5.2.1', releaseDate: '2024-03-12T10:00:00Z', latest: false },
  });
  await f.answer('model:download', { data: true });
  await f.page.locator('.app-card').getByText('5.2.1 от 12 марта 2024, не последняя').waitFor();
  await shot(f, 'install-version-card');
});

test('install: a finished download shows the app card and leads to the iPhone step', async () => {
  const f = await open({ state: { ...apple, devices: twoPhones, selectedDeviceID: twoPhones[0].id }, replies: { ...priced, 'model:download': { hold: true } } });
  await f.page.getByLabel('App Store ID, bundle ID или ссылка на приложение').fill('ph.telegra.Telegraph');
  await f.page.getByRole('button', { name: 'Скачать' }).click();
  assert.deepEqual((await f.request('model:download')).args, ['ph.telegra.Telegraph']);
  await f.setState({ ...telegram, step: 'device', activity: { kind: 'success', message: 'IPA скачан. Теперь выберите подключённый iPhone.' } });
  await f.answer('model:download', { data: true });
  const card = f.page.locator('.app-card');
  await card.getByRole('heading', { name: 'Telegram' }).waitFor();
  const facts = await text(f, '.app-card .facts');
  for (const part of ['11.2.1', 'ph.telegra.Telegraph', '15.0 или новее']) assert.ok(facts.includes(part), facts);
  await f.page.locator('.phone-card', { hasText: 'iPhone Анны' }).waitFor();
  await f.page.getByText(/Стоимость 50\s₽ · на балансе 1\s250\s₽/).waitFor();
  assert.equal(await f.page.getByRole('button', { name: 'Установить' }).isEnabled(), true);
  await shot(f, 'install-device-ready');
  await card.getByRole('button', { name: 'Показать в папке' }).click();
  await f.request('model:revealIPA');
  // Back to the first step: the app card is still there with the way on.
  await f.page.getByRole('button', { name: 'Другое приложение' }).click();
  await f.request('model:showApplications');
  await f.page.getByRole('heading', { name: 'Какое приложение установить?' }).waitFor();
  await shot(f, 'install-app-card');
  await f.page.getByRole('button', { name: 'Далее: установка на iPhone' }).click();
  await f.page.getByRole('heading', { name: 'Установка на iPhone' }).waitFor();
});

test('install: a failed download says why and offers the log; licence and unavailable sheets close through the model', async () => {
  const f = await open({
    state: apple,
    replies: { ...signedIn, 'model:download': { hold: true }, 'model:dismissSheet': [{ error: 'Неизвестная команда', kind: 'error' }, { data: true }] },
  });
  const field = f.page.getByLabel('App Store ID, bundle ID или ссылка на приложение');
  await field.fill('686449807');
  await field.press('Enter');
  await f.request('model:download');
  await f.setState({
    licenseRequired: true,
    activity: { kind: 'failure', message: 'У этого Apple ID нет лицензии на приложение. Получите его в App Store и попробуйте снова.' },
  });
  await f.answer('model:download', { data: false });
  const sheet = f.page.getByRole('dialog', { name: 'Приложения нет в покупках этого Apple ID' });
  await sheet.waitFor();
  await shot(f, 'install-license-sheet');
  // Closed at once even when the application does not answer the request.
  await sheet.getByRole('button', { name: 'Понятно' }).click();
  assert.deepEqual((await f.request('model:dismissSheet')).args, ['license']);
  await sheet.waitFor({ state: 'hidden' });
  await f.page.locator('.notice-error', { hasText: 'нет лицензии' }).waitFor();
  await shot(f, 'install-download-failed');
  await f.page.getByRole('button', { name: 'Открыть журнал' }).click();
  await f.page.getByRole('region', { name: 'Журнал операций' }).waitFor();
  await f.page.keyboard.press('Escape');
  await f.setState({ licenseRequired: false, appUnavailable: true, appUnavailableReason: 'Это приложение недоступно в вашей стране или регионе.' });
  const gone = f.page.getByRole('dialog', { name: 'Приложение недоступно для этого Apple ID' });
  await gone.waitFor();
  await gone.getByText('недоступно в вашей стране').waitFor();
  await shot(f, 'install-unavailable-sheet');
  await f.page.keyboard.press('Escape');
  await gone.waitFor({ state: 'hidden' });
  const last = (await f.sent()).filter((r) => r.channel === 'model:dismissSheet').pop();
  assert.deepEqual(last.args, ['unavailable']);
});

test('install: «Установить» says what is missing: package, service sign-in, phone, busy', async () => {
  const f = await open({ state: { ...apple, step: 'device' }, replies: { ...signedIn, 'backend:hasToken': { data: false } } });
  const button = f.page.getByRole('button', { name: 'Установить' });
  await f.page.getByRole('navigation').getByRole('button', { name: /Установка/ }).click();
  await f.page.getByText('Сначала скачайте приложение').first().waitFor();
  assert.equal(await button.isDisabled(), true);
  await f.setState({ ...telegram });
  await f.page.getByText('Войдите в аккаунт Zezaduv58: установка оплачивается с баланса.').waitFor();
  assert.equal(await button.isDisabled(), true);
  assert.equal(await button.getAttribute('aria-describedby'), 'install-blocker');
  await shot(f, 'install-blocked-signin');
  await f.page.getByRole('button', { name: 'Войти в аккаунт' }).click();
  await f.page.getByRole('heading', { name: 'Вход в аккаунт Zezaduv58' }).waitFor();
});

test('install: no phone, then busy, keep the button disabled with the reason', async () => {
  const f = await open({ state: { ...apple, ...telegram, step: 'device' }, replies: priced });
  await f.page.getByText('Подключите iPhone кабелем, разблокируйте его и выберите').waitFor();
  assert.equal(await f.page.getByRole('button', { name: 'Установить' }).isDisabled(), true);
  await shot(f, 'install-blocked-phone');
  await f.setState({ devices: twoPhones, selectedDeviceID: twoPhones[1].id, isBusy: true });
  await f.page.getByText('Дождитесь окончания текущей операции.').waitFor();
  await f.setState({ isBusy: false });
  await f.page.getByRole('button', { name: 'Установить' }).waitFor({ state: 'visible' });
  assert.equal(await f.page.getByRole('button', { name: 'Установить' }).isEnabled(), true);
});

test('install: paid install with progress, success, balance events and the developer invitation', async () => {
  const f = await open({ state: ready, replies: { ...priced, 'model:install': { hold: true }, 'model:dismissSheet': { data: true } } });
  await f.page.getByRole('button', { name: 'Установить' }).click();
  assert.deepEqual((await f.request('model:install')).args, [{ appKey: 'manual', appName: 'Telegram', appID: '686449807' }]);
  await f.setState({ isBusy: true, activity: { kind: 'working', message: 'Устанавливаем приложение на iPhone…' } });
  await f.page.getByRole('progressbar', { name: 'Установка на iPhone' }).waitFor();
  assert.match(await text(f, '.sidebar'), /Устанавливаем…/);
  assert.equal(await f.page.getByRole('button', { name: 'Сменить iPhone' }).isDisabled(), true);
  await f.push({ type: 'event', channel: 'balance', data: { balance: 1200 } });
  await f.page.getByText(/на балансе 1\s200\s₽/).waitFor();
  await shot(f, 'install-installing');
  await f.setState({ isBusy: false, showsDeveloperInvite: true, activity: { kind: 'success', message: 'Готово — «Telegram» установлено на iPhone.' } });
  await f.answer('model:install', { data: true });
  const invite = f.page.getByRole('dialog', { name: 'Разрешите запуск на iPhone' });
  await invite.waitFor();
  await shot(f, 'install-invite-sheet');
  await invite.getByRole('button', { name: 'Готово' }).click();
  assert.deepEqual((await f.request('model:dismissSheet')).args, ['developerInvite']);
  await f.setState({ showsDeveloperInvite: false });
  await f.page.locator('.notice-success', { hasText: 'Готово — «Telegram» установлено на iPhone.' }).waitFor();
  assert.match(await text(f, '.sidebar'), /Баланс 1\s200\s₽/);
  await shot(f, 'install-done');
});

test('install: a failure shows its Russian message with the log; waiting refunds are shown', async () => {
  const f = await open({
    state: { ...ready, pendingSettlements: { count: 1, refundRub: 50 } },
    replies: { ...priced, 'model:install': { hold: true } },
  });
  await f.page.getByText(/Возврат 50\s₽ ожидает связи с сервером/).waitFor();
  await f.page.getByRole('button', { name: 'Установить' }).click();
  await f.request('model:install');
  await f.setState({ activity: { kind: 'failure', message: 'Не удалось установить приложение на iPhone. Держите телефон разблокированным и попробуйте ещё раз.' } });
  await f.answer('model:install', { data: false });
  await f.page.locator('.notice-error', { hasText: 'Держите телефон разблокированным' }).waitFor();
  await shot(f, 'install-failed');
  await f.page.locator('.notice-error').getByRole('button', { name: 'Открыть журнал' }).click();
  await f.page.getByRole('region', { name: 'Журнал операций' }).waitFor();
  assert.equal(await f.page.getByRole('button', { name: 'Установить' }).isEnabled(), true);
  // Only a confirmation waits: said so, also beside the balance.
  await f.setState({ pendingSettlements: { count: 1, refundRub: 0 } });
  await f.page.getByRole('navigation').getByRole('button', { name: /Аккаунт/ }).click();
  await f.page.locator('.balance-card', { hasText: 'Подтверждение установки ожидает связи с сервером.' }).waitFor();
});

const allPrices = {
  ...signedIn,
  'backend:me': { data: { email: 'anna@example.ru', name: 'Анна', balance: 1250, prices: { install: 50, ipa_save: 30, ipa_fetch: 10 } } },
};

test('install: prices and the balance after beside each paid button; a repeat install asks first (Escape keeps the money, Enter installs)', async () => {
  const f = await open({
    state: ready,
    replies: { ...allPrices, 'model:installedOnDevice': { data: { state: 'present' } }, 'model:install': { hold: true } },
  });
  await f.page.locator('#install-cost', { hasText: /^50\s₽ · останется 1\s200\s₽$/ }).waitFor();
  await f.page.locator('#save-cost', { hasText: /^30\s₽ · останется 1\s220\s₽$/ }).waitFor();
  assert.equal(await f.page.getByRole('button', { name: 'Установить', exact: true }).getAttribute('aria-describedby'), 'install-cost');
  await shot(f, 'install-prices');

  await f.page.getByRole('button', { name: 'Установить', exact: true }).click();
  assert.deepEqual((await f.request('model:installedOnDevice')).args, ['ph.telegra.Telegraph']);
  const dialog = f.page.getByRole('dialog', { name: /^Приложение уже на iPhone\. Установить ещё раз за 50\s₽\?$/ });
  await dialog.waitFor();
  await dialog.getByText(/На балансе останется 1\s200\s₽/).waitFor();
  await shot(f, 'install-reinstall-confirm');
  await f.page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'hidden' });
  assert.equal(await f.count('model:install'), 0);

  await f.page.getByRole('button', { name: 'Установить', exact: true }).click();
  await dialog.waitFor();
  await f.page.keyboard.press('Enter');
  await f.request('model:install');
  await f.setState({ isBusy: true, activity: { kind: 'working', message: 'Устанавливаем приложение на iPhone…' } });
  await f.setState({ isBusy: false, activity: { kind: 'success', message: 'Готово — «Telegram» установлено на iPhone.' } });
  await f.answer('model:install', { data: true });
  await f.page.locator('.notice-success', { hasText: 'Готово — «Telegram» установлено на iPhone.' }).waitFor();
  // The next primary action is another app, not a second charge for this one.
  assert.equal(await f.page.getByRole('button', { name: 'Установить', exact: true }).count(), 0);
  assert.match(await f.page.locator('.btn-primary', { hasText: 'Другое приложение' }).innerText(), /Другое приложение/);
  await shot(f, 'install-done-next');
  // This phone has it now: asked at once, no second look at the phone.
  await f.page.getByRole('button', { name: 'Установить ещё раз' }).click();
  await dialog.waitFor();
  assert.equal(await f.count('model:installedOnDevice'), 2);
  await f.page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'hidden' });
  assert.equal(await f.count('model:install'), 1);

  // A save after the install keeps the install's verdict under its own title.
  await f.setState({ activity: { kind: 'success', message: 'Файл уже сохранён в вашем кабинете.' } });
  await f.page.locator('.notice-success', { hasText: 'Готово — «Telegram» установлено на iPhone.' }).waitFor();
  assert.equal(await f.page.locator('.notice-success', { hasText: 'Файл уже сохранён' }).count(), 0);
});

test('install: an app not on the phone installs without a question; its price comes from the service', async () => {
  const f = await open({
    state: ready,
    replies: {
      ...signedIn,
      'backend:me': { data: { email: 'anna@example.ru', balance: 300, prices: { install: 75 } } },
      'model:installedOnDevice': { data: { state: 'absent' } },
      'model:install': { hold: true },
    },
  });
  await f.page.locator('#install-cost', { hasText: /^75\s₽ · останется 225\s₽$/ }).waitFor();
  await f.page.getByRole('button', { name: 'Установить', exact: true }).click();
  await f.request('model:install');
  assert.equal(await f.page.getByRole('dialog').count(), 0);
});

test('install: «Недостаточно средств» asks the balance again first, then shows the real amount with «Пополнить»', async () => {
  const f = await open({
    state: ready,
    replies: {
      ...signedIn,
      'backend:me': [{ data: { email: 'anna@example.ru', balance: 1250, prices: { install: 50 } } }, { hold: true }],
      'model:install': { hold: true },
    },
  });
  await f.page.getByText(/на балансе 1\s250\s₽/).waitFor();
  await f.page.getByRole('button', { name: 'Установить', exact: true }).click();
  await f.request('model:install');
  await f.setState({ activity: { kind: 'failure', message: 'Недостаточно средств на балансе. Пополните баланс.' } });
  await f.answer('model:install', { data: false });
  const notice = f.page.locator('.notice-warning', { hasText: 'Недостаточно средств' });
  await notice.getByText('Уточняем баланс…').waitFor();
  // Never the old amount beside it while the new one is on its way.
  assert.doesNotMatch(await text(f, '#main'), /1\s250\s₽/);
  await f.page.locator('.install-money', { hasText: 'баланс уточняется' }).waitFor();
  assert.match(await text(f, '.sidebar'), /Баланс уточняется…/);
  await shot(f, 'install-no-funds-checking');
  await f.answer('backend:me', { data: { email: 'anna@example.ru', balance: 20, prices: { install: 50 } } });
  await notice.getByText(/^На балансе 20\s₽, а установка стоит 50\s₽\.$/).waitFor();
  await f.page.locator('.install-money', { hasText: /на балансе 20\s₽/ }).waitFor();
  assert.equal(await f.page.locator('.notice-error').count(), 0);
  await shot(f, 'install-no-funds');
  await notice.getByRole('button', { name: 'Пополнить', exact: true }).click();
  await f.page.getByRole('heading', { name: 'Аккаунт Zezaduv58' }).waitFor();
});

test('install: after a cabinet install the card, the status line and the buttons say the same', async () => {
  const f = await open({
    state: {
      ...ready,
      downloadedIPA: '/home/anna/.local/share/vuzur/Downloads/saved-a1b2c3.ipa',
      downloadedIdentifier: 'ph.telegra.Telegraph',
    },
    replies: { ...allPrices, 'model:install': { hold: true } },
  });
  await f.request('model:state');
  await f.page.getByRole('button', { name: 'Установить', exact: true }).click();
  await f.request('model:install');
  // The model removed nothing here; it answers with the installed app and a success.
  await f.setState({ downloadedIPA: null, downloadedIPAInfo: null, activity: { kind: 'success', message: 'Готово — «Telegram» установлено на iPhone.' } });
  await f.answer('model:install', { data: true });
  await f.page.locator('.notice-success', { hasText: 'Приложение установлено' }).waitFor();
  assert.equal(await f.page.getByText('Приложение не скачано').count(), 0);
  assert.equal(await f.page.locator('#install-blocker').count(), 0);
  await f.page.getByRole('heading', { name: 'Telegram' }).waitFor();
  assert.equal(await f.page.locator('.btn-primary', { hasText: 'Другое приложение' }).isEnabled(), true);
  assert.match(await text(f, '.sidebar'), /Telegram — установлено/);
  await shot(f, 'install-done-file-gone');
});

test('install: the iOS 17 tunnel reports its start and its failure', async () => {
  const f = await open({ state: ready, replies: { ...priced, 'model:startTunnel': { hold: true } } });
  const start = f.page.getByRole('button', { name: 'Запустить туннель' });
  await start.click();
  await f.request('model:startTunnel');
  await f.setState({ isStartingTunnel: true, activity: { kind: 'working', message: 'Запускаем туннель для iOS 17+…' } });
  await f.page.getByText('Ждём ответа iPhone').waitFor();
  await f.setState({ isStartingTunnel: false, activity: { kind: 'success', message: 'Туннель для iOS 17+ запущен. Теперь нажмите «Установить».' } });
  await f.answer('model:startTunnel', { data: null });
  await f.page.locator('.tunnel-card .notice-success', { hasText: 'Туннель для iOS 17+ запущен' }).waitFor();
  await shot(f, 'install-tunnel-ready');
  await start.click();
  await f.setState({
    activity: { kind: 'failure', message: 'Связь с iPhone занята зависшим процессом от прошлого запуска. Перезагрузите компьютер и попробуйте снова.' },
  });
  await f.answer('model:startTunnel', { data: null });
  await f.page.locator('.tunnel-card .notice-error', { hasText: 'Перезагрузите компьютер' }).waitFor();
  await f.page.locator('.tunnel-card').getByRole('button', { name: 'Открыть журнал' }).waitFor();
  await shot(f, 'install-tunnel-failed');
  // A later verdict of something else leaves the tunnel's as it was.
  await f.setState({ activity: { kind: 'success', message: 'Файл уже сохранён в вашем кабинете.' } });
  await f.page.locator('.statusbar-line', { hasText: 'Файл уже сохранён' }).waitFor();
  await f.page.locator('.tunnel-card .notice-error', { hasText: 'Перезагрузите компьютер' }).waitFor();
  assert.equal(await f.page.locator('.tunnel-card', { hasText: 'Файл уже сохранён' }).count(), 0);
});

test('install: a channel the application does not know yet is reported, the page keeps working', async () => {
  const f = await open({ state: apple, replies: { ...signedIn, 'model:download': { error: 'Неизвестная команда', kind: 'error' } } });
  await f.page.getByLabel('App Store ID, bundle ID или ссылка на приложение').fill('686449807');
  await f.page.getByRole('button', { name: 'Скачать' }).click();
  await f.page.locator('.notice-error', { hasText: 'Неизвестная команда' }).waitFor();
  await f.page.getByRole('navigation').getByRole('button', { name: /iPhone/ }).click();
  await f.page.getByRole('heading', { name: 'iPhone', exact: true }).waitFor();
});

// --- Catalog and carrier profiles

const catalogReply = {
  data: {
    price: 50,
    items: [
      { key: 'telegram', title: 'Telegram', ids: ['686449807'], bundles: ['ph.telegra.Telegraph'] },
      { key: 'whatsapp', title: 'WhatsApp Messenger', ids: ['310633997'], bundles: ['net.whatsapp.WhatsApp'] },
      { key: 'vk', title: 'ВКонтакте', ids: ['564177498', '1570960519'], bundles: ['com.vk.vkclient'] },
      { key: 'sberbank', title: 'СберБанк Онлайн', ids: ['492224193'], bundles: [] },
    ],
  },
};

const onPhone = { ...apple, devices: twoPhones, selectedDeviceID: twoPhones[0].id };

async function openCatalog(state, replies = {}) {
  const f = await open({ state, replies: { ...signedIn, 'backend:catalog': catalogReply, ...replies } });
  await f.page.getByRole('button', { name: /Каталог/ }).click();
  await f.page.getByRole('heading', { name: 'Каталог', level: 1 }).waitFor();
  return f;
}

test('catalog: entries with marks from the phone, search by title, install with stage, progress and cancel', async () => {
  const f = await openCatalog({ ...onPhone, installedCatalogKeys: ['telegram'] }, { 'backend:me': allPrices['backend:me'], 'model:installedCatalog': { data: { keys: ['telegram'] } }, 'model:installCatalog': { hold: true } });
  const check = await f.request('model:installedCatalog');
  assert.deepEqual(check.args[0][0], { key: 'telegram', bundles: ['ph.telegra.Telegraph'], ids: ['686449807'] });
  await f.page.locator('.catalog-tile', { hasText: 'Telegram' }).getByText('Уже на iPhone').waitFor();
  assert.equal(await f.page.locator('.catalog-tile', { hasText: 'WhatsApp' }).getByText('Уже на iPhone').count(), 0);
  await f.page.locator('#catalog-cost', { hasText: /^Установка — 50\s₽ · останется 1\s200\s₽$/ }).waitFor();
  await shot(f, 'catalog');
  // A marked app asks before it is paid for again.
  await f.page.getByRole('button', { name: 'Установить Telegram' }).click();
  const again = f.page.getByRole('dialog', { name: /^Приложение уже на iPhone\. Установить ещё раз за 50\s₽\?$/ });
  await again.waitFor();
  await shot(f, 'catalog-reinstall-confirm');
  await f.page.keyboard.press('Escape');
  await again.waitFor({ state: 'hidden' });
  assert.equal(await f.count('model:installCatalog'), 0);

  await f.page.getByRole('searchbox', { name: 'Поиск по названию' }).fill('вкон');
  await f.page.waitForFunction(() => document.querySelectorAll('.catalog-tile').length === 1);
  await f.page.getByRole('button', { name: 'Установить ВКонтакте' }).click();
  const sent = await f.request('model:installCatalog');
  assert.deepEqual(sent.args, [{ key: 'vk', title: 'ВКонтакте', appStoreIDs: ['564177498', '1570960519'] }]);
  await f.setState({ isBusy: true, isDownloading: true, installingCatalogKey: 'vk', catalogInstallStage: 'downloading', downloadStage: 'Скачиваем из App Store…', downloadedBytes: 42_000_000, expectedDownloadBytes: 120_000_000 });
  await f.page.getByRole('progressbar', { name: 'Загрузка приложения' }).waitFor();
  assert.equal(await f.page.getByRole('progressbar', { name: 'Загрузка приложения' }).getAttribute('aria-valuenow'), '35');
  await f.page.getByRole('searchbox', { name: 'Поиск по названию' }).fill('');
  assert.equal(await f.page.getByRole('button', { name: 'Установить Telegram' }).isDisabled(), true);
  await shot(f, 'catalog-downloading');
  await f.page.getByRole('button', { name: 'Отменить' }).click();
  await f.request('model:cancelDownload');
  await f.setState({ catalogInstallStage: 'installing', isDownloading: false });
  await f.page.getByText('Устанавливаем на iPhone…').waitFor();
  assert.equal(await f.page.getByRole('button', { name: 'Отменить' }).count(), 0);
  // The finished install asks for the marks again.
  const before = await f.count('model:installedCatalog');
  await f.setState({ isBusy: false, installingCatalogKey: null, catalogInstallStage: null, installedCatalogKeys: ['telegram', 'vk'] });
  await f.answer('model:installCatalog', { data: null });
  await f.page.waitForFunction((n) => window.__fake.sent.filter((r) => r.channel === 'model:installedCatalog').length > n, before);
  await f.page.locator('.catalog-tile', { hasText: 'ВКонтакте' }).getByText('Уже на iPhone').waitFor();
});

test('catalog: licence sheet when every id failed, phone list failure, no phone, and a catalog that will not load', async () => {
  const f = await openCatalog(onPhone, { 'model:installedCatalog': { data: { error: 'list-failed' } } });
  await f.page.getByText('Не удалось прочитать список приложений на iPhone', { exact: false }).waitFor();
  await f.page.getByRole('button', { name: 'Установить Telegram' }).click();
  await f.request('model:installCatalog');
  await f.setState({ licenseRequired: true, activity: { kind: 'failure', message: 'Нет лицензии.' } });
  await f.page.getByRole('dialog', { name: 'Приложения нет в покупках этого Apple ID' }).waitFor();
  await shot(f, 'catalog-licence');

  const g = await openCatalog({ ...apple }, { 'backend:catalog': { error: 'Нет связи с сервером Zezaduv58. Проверьте подключение к интернету.', kind: 'network' } });
  await g.page.getByText('Нет связи с сервером Zezaduv58', { exact: false }).first().waitFor();
  assert.equal(await g.count('model:installedCatalog'), 0);
  await g.configure({ replies: { 'backend:catalog': catalogReply } });
  await g.page.getByRole('button', { name: 'Загрузить снова' }).click();
  await g.page.getByText('Подключите iPhone кабелем и выберите его.').waitFor();
  assert.equal(await g.page.getByRole('button', { name: 'Установить Telegram' }).isDisabled(), true);
});

const carrierItems = {
  data: {
    query: 'ru',
    items: [
      { id: '0123456789abcdef', bundle: 'com.apple.MTS_ru', build: '49.1', name: 'МТС', filename: 'MTS_ru.ipcc', mccmnc: ['25001'], digest: 'ab' },
      { id: '1123456789abcdef', bundle: 'com.apple.Beeline_ru', build: '50.0', name: 'Билайн', filename: 'Beeline_ru.ipcc', mccmnc: ['25099'], digest: 'cd' },
    ],
  },
};
const phoneInfo = {
  data: { ok: true, product_type: 'iPhone14,2', product_version: '17.1', sims: [{ bundle: 'com.apple.MTS_ru', version: '47.0', mcc: '250', mnc: '01', slot: 'kOne' }] },
};

async function openCarrier(state, replies = {}) {
  const f = await open({ state, replies: { ...signedIn, 'carrier:device': phoneInfo, 'carrier:search': carrierItems, ...replies } });
  await f.page.getByRole('button', { name: /Профили оператора/ }).click();
  await f.page.getByRole('heading', { name: 'Профили оператора', level: 1 }).waitFor();
  return f;
}

test('carrier profiles: the phone\'s SIM, a search with the fit marks, save and install with the guard messages', async () => {
  const f = await openCarrier(onPhone, {
    'carrier:install': [
      { error: 'На iPhone уже стоит профиль com.apple.MTS_ru версии 49.1, а в каталоге Apple — 49.1. Ставить более старый профиль не нужно: можно потерять VoLTE, 5G и звонки по Wi-Fi.' },
      { data: { ok: true, message: 'Профиль оператора «МТС» установлен, версия на iPhone: 49.1.', device: { ...phoneInfo.data, sims: [{ ...phoneInfo.data.sims[0], version: '49.1' }] } } },
    ],
    'carrier:save': { data: { path: '/home/anna/.local/share/vuzur/Downloads/carrier/0123456789abcdef_MTS_ru.ipcc' } },
  });
  await f.page.getByText('SIM 1: com.apple.MTS_ru').waitFor();
  assert.match(await text(f, '.sim-list'), /версия 47\.0 · MCC 250, MNC 01/);
  await f.page.getByRole('searchbox').fill('Билайн & МТС #1');
  await f.page.getByRole('button', { name: 'Найти' }).click();
  assert.deepEqual((await f.request('carrier:search')).args, ['Билайн & МТС #1']);
  await f.page.locator('.carrier-item', { hasText: 'МТС' }).getByText('Подходит к SIM этого iPhone').waitFor();
  await f.page.locator('.carrier-item', { hasText: 'Билайн' }).getByText('Не подходит к SIM этого iPhone').waitFor();
  await shot(f, 'carrier');

  const mts = f.page.locator('.carrier-item', { hasText: 'МТС' });
  await mts.getByRole('button', { name: 'Установить на iPhone' }).click();
  assert.equal((await f.request('carrier:install')).args[0].id, '0123456789abcdef');
  await f.page.locator('#main').getByText('Ставить более старый профиль не нужно', { exact: false }).waitFor();
  await shot(f, 'carrier-refused');
  await mts.getByRole('button', { name: 'Установить на iPhone' }).click();
  await f.page.getByText('Профиль оператора «МТС» установлен, версия на iPhone: 49.1.').waitFor();
  await f.page.getByText('iPhone 13 Pro, iOS 17.1').waitFor();
  await f.page.getByText('версия 49.1 · MCC 250, MNC 01').waitFor();
  await mts.getByRole('button', { name: 'Сохранить на компьютер' }).click();
  await f.page.getByText('Профиль сохранён:', { exact: false }).waitFor();
  assert.equal((await f.request('carrier:save')).args[0].bundle, 'com.apple.MTS_ru');
});

test('carrier profiles: no phone selected, nothing found', async () => {
  const f = await openCarrier({ ...apple }, { 'carrier:device': { data: { ok: false, reason: 'no-device' } }, 'carrier:search': { data: { items: [] } } });
  await f.page.getByText('Подключите iPhone кабелем и выберите его в разделе «iPhone».').waitFor();
  await f.page.getByRole('searchbox').fill('zzz');
  await f.page.getByRole('searchbox').press('Enter');
  await f.page.getByText('Ничего не найдено', { exact: false }).waitFor();
  await shot(f, 'carrier-no-phone');
});

// --- Cloud cabinet

const savedTelegram = { id: 'a1b2c3', name: 'Telegram', version: '11.2.1', size: 153_000_000, created_at: 1797140616, file_name: 'Telegram_11.2.1.ipa', bundle_id: 'ph.telegra.Telegraph' };
async function openCabinet(fake) {
  await fake.page.getByRole('navigation').getByRole('button', { name: /Мои IPA-файлы/ }).click();
  await fake.page.getByRole('heading', { name: 'Мои IPA-файлы', exact: true }).waitFor();
}

test('cabinet: the empty list explains how a file gets here; a saved file joins it and downloads to the computer', async () => {
  const f = await open({
    state: apple,
    replies: {
      ...signedIn,
      'model:ipaPackages': { data: { packages: [] } },
      'model:downloadSavedIpa': { hold: true },
    },
  });
  await openCabinet(f);
  await f.page.getByRole('heading', { name: 'Здесь пока пусто' }).waitFor();
  await f.page.getByText('нажмите «Сохранить в кабинет» на его карточке').waitFor();
  await shot(f, 'cabinet-empty');
  await f.push({ type: 'event', channel: 'ipaSaved', data: savedTelegram });
  const row = f.page.locator('.saved-row', { hasText: 'Telegram' });
  await row.waitFor();
  assert.match(await row.innerText(), /Версия 11\.2\.1 · 153\sМБ · сохранён/);
  assert.match(await text(f, '.sidebar'), /1 файл/);
  await f.push({ type: 'event', channel: 'ipaSaved', data: { ...savedTelegram, id: 'd4e5', name: 'ВКонтакте', version: '8.90', size: 245_300_000, price: 10 } });
  await f.page.locator('.saved-row', { hasText: 'ВКонтакте' }).waitFor();
  assert.equal(await f.page.locator('.saved-row').count(), 2);
  await row.getByRole('button', { name: 'Скачать на компьютер' }).click();
  assert.deepEqual((await f.request('model:downloadSavedIpa')).args, ['a1b2c3']);
  await f.answer('model:downloadSavedIpa', { data: { path: '/home/anna/Загрузки/Telegram_11.2.1 (1).ipa', name: 'Telegram_11.2.1.ipa' } });
  await f.page.getByText('Файл сохранён на компьютер').waitFor();
  await shot(f, 'cabinet-list');
});

test('cabinet: install fetches the file with progress and leads to the iPhone step; failures are shown', async () => {
  const f = await open({
    state: apple,
    replies: {
      ...signedIn,
      'model:ipaPackages': { data: { packages: [savedTelegram] } },
      'model:installSavedIpa': { hold: true },
      'model:downloadSavedIpa': { error: 'Файл скачался с ошибкой. Попробуйте ещё раз.', kind: 'error' },
    },
  });
  await openCabinet(f);
  const row = f.page.locator('.saved-row', { hasText: 'Telegram' });
  await row.getByRole('button', { name: 'Скачать на компьютер' }).click();
  await f.page.locator('.notice-error', { hasText: 'Файл скачался с ошибкой' }).waitFor();
  await row.getByRole('button', { name: 'Установить на iPhone' }).click();
  assert.deepEqual((await f.request('model:installSavedIpa')).args, ['a1b2c3']);
  await f.setState({
    isBusy: true,
    isDownloading: true,
    downloadStage: 'Получаем файл из кабинета…',
    downloadedBytes: 76_500_000,
    expectedDownloadBytes: null,
    activity: { kind: 'working', message: 'Скачиваем файл из кабинета…' },
  });
  const bar = f.page.getByRole('progressbar', { name: 'Получаем Telegram из кабинета' });
  await bar.waitFor();
  assert.equal(await bar.getAttribute('aria-valuenow'), '50');
  await shot(f, 'cabinet-fetching');
  await f.setState({
    ...telegram,
    downloadedIPA: '/home/anna/.local/share/vuzur/Downloads/saved-a1b2c3.ipa',
    isBusy: false,
    isDownloading: false,
    step: 'device',
    devices: twoPhones,
    selectedDeviceID: twoPhones[0].id,
    activity: { kind: 'success', message: 'Файл готов. Выберите iPhone и нажмите «Установить» — доплачивать не нужно.' },
  });
  await f.answer('model:installSavedIpa', { data: true });
  await f.page.getByRole('heading', { name: 'Установка', exact: true }).waitFor();
  // Paid with the fetch: the card says so, in line with the status line.
  await f.page.locator('.install-money', { hasText: 'Уже оплачено' }).waitFor();
  await f.page.locator('#install-cost', { hasText: 'Без списания: файл из кабинета уже оплачен' }).waitFor();
  assert.doesNotMatch(await text(f, '#main'), /Стоимость/);
  await shot(f, 'install-prepaid');
});

test('cabinet: each fetch shows its price; a failed fetch stays here with its error; «Недостаточно средств» shows the real balance', async () => {
  const f = await open({
    state: { ...ready, downloadedIPA: '/home/anna/.local/share/vuzur/Downloads/1000000001.ipa', downloadedIPAInfo: { bundleID: 'ru.zezaduv58.demo', displayName: 'Демо' } },
    replies: {
      ...allPrices,
      'backend:me': [allPrices['backend:me'], { data: { email: 'anna@example.ru', balance: 4, prices: { install: 50, ipa_save: 30, ipa_fetch: 10 } } }],
      'model:ipaPackages': { data: { packages: [savedTelegram] } },
      'model:installSavedIpa': { hold: true },
      'model:downloadSavedIpa': { error: 'Недостаточно средств на балансе, чтобы скачать файл. Пополните баланс.', kind: 'error' },
    },
  });
  await openCabinet(f);
  const row = f.page.locator('.saved-row', { hasText: 'Telegram' });
  await row.locator('.price-tag', { hasText: /^10\s₽ · останется 1\s240\s₽$/ }).waitFor();
  assert.match(await row.getByRole('button', { name: 'Установить на iPhone' }).getAttribute('aria-describedby'), /^fetch-cost-/);
  assert.match(await row.getByRole('button', { name: 'Скачать на компьютер' }).getAttribute('aria-describedby'), /^fetch-cost-/);
  await shot(f, 'cabinet-prices');

  await row.getByRole('button', { name: 'Установить на iPhone' }).click();
  await f.request('model:installSavedIpa');
  await f.setState({ isBusy: true, isDownloading: true, activity: { kind: 'working', message: 'Скачиваем файл из кабинета…' } });
  await f.setState({ isBusy: false, isDownloading: false, activity: { kind: 'failure', message: 'Не удалось скачать файл: загрузка прервалась. Деньги вернули на баланс.' } });
  await f.answer('model:installSavedIpa', { data: true });
  await f.page.locator('.notice-error', { hasText: 'Не удалось скачать файл: загрузка прервалась. Деньги вернули на баланс.' }).waitFor();
  // Still the cabinet, not the install step with the other app.
  await f.page.waitForTimeout(300);
  await f.page.getByRole('heading', { name: 'Мои IPA-файлы', exact: true }).waitFor();
  assert.equal(await f.page.getByRole('heading', { name: 'Демо' }).count(), 0);
  await shot(f, 'cabinet-fetch-failed');

  await row.getByRole('button', { name: 'Скачать на компьютер' }).click();
  const notice = f.page.locator('.notice-warning', { hasText: 'Недостаточно средств' });
  await notice.getByText(/^На балансе 4\s₽, а скачивание из кабинета стоит 10\s₽\.$/).waitFor();
  await notice.getByRole('button', { name: 'Пополнить', exact: true }).waitFor();
  await shot(f, 'cabinet-no-funds');
});

test('cabinet: a file saved before is «Уже в кабинете», with no second charge; signed out, the sidebar counts no files', async () => {
  const f = await open({
    state: ready,
    replies: { ...allPrices, 'model:saveIpaToCloud': { hold: true }, 'model:ipaPackages': { data: { packages: [savedTelegram] } }, 'backend:logout': { data: true } },
  });
  const card = f.page.locator('.app-card');
  await card.getByRole('button', { name: 'Сохранить в кабинет' }).click();
  await f.request('model:saveIpaToCloud');
  await f.setState({ isBusy: true, ipaTransfer: { stage: 'hashing', percent: 0 }, activity: { kind: 'working', message: 'Готовим файл к отправке…' } });
  await f.setState({ isBusy: false, ipaTransfer: null, activity: { kind: 'success', message: 'Файл уже сохранён в вашем кабинете.' } });
  await f.answer('model:saveIpaToCloud', { data: true });
  await card.locator('.notice-info', { hasText: 'Уже в кабинете' }).waitFor();
  await card.getByText('повторно платить не нужно').waitFor();
  assert.equal(await card.locator('#save-cost').count(), 0);
  // Not under the install's title: nothing was installed.
  assert.equal(await f.page.getByText('Приложение установлено').count(), 0);
  await shot(f, 'install-save-owned');

  await openCabinet(f);
  await f.page.locator('.saved-row', { hasText: 'Telegram' }).waitFor();
  assert.match(await text(f, '.sidebar'), /1 файл/);
  await f.page.getByRole('navigation').getByRole('button', { name: /Аккаунт/ }).click();
  await f.page.getByRole('button', { name: 'Выйти', exact: true }).click();
  await f.page.getByRole('dialog').getByRole('button', { name: 'Выйти' }).click();
  await f.page.getByRole('button', { name: 'Войти через браузер' }).waitFor();
  assert.doesNotMatch(await text(f, '.sidebar'), /файл(а|ов)?\b/);
  assert.match(await text(f, '.sidebar'), /Сохранённые файлы/);
  await shot(f, 'sidebar-signed-out');
});

test('cabinet: a save refused for want of money says so on the card with the refreshed balance', async () => {
  const f = await open({
    state: ready,
    replies: {
      ...allPrices,
      'backend:me': [allPrices['backend:me'], { data: { email: 'anna@example.ru', balance: 12, prices: { install: 50, ipa_save: 30, ipa_fetch: 10 } } }],
      'model:saveIpaToCloud': { hold: true },
    },
  });
  const card = f.page.locator('.app-card');
  await card.locator('#save-cost', { hasText: /^30\s₽ · останется 1\s220\s₽$/ }).waitFor();
  await card.getByRole('button', { name: 'Сохранить в кабинет' }).click();
  await f.request('model:saveIpaToCloud');
  await f.setState({ activity: { kind: 'failure', message: 'Недостаточно средств на балансе, чтобы сохранить файл. Пополните баланс.' } });
  await f.answer('model:saveIpaToCloud', { data: true });
  const notice = card.locator('.notice-warning', { hasText: 'Недостаточно средств' });
  await notice.getByText(/^На балансе 12\s₽, а сохранение стоит 30\s₽\.$/).waitFor();
  await card.locator('#save-cost', { hasText: /^30\s₽ · не хватает 18\s₽$/ }).waitFor();
  assert.equal(await f.page.getByText('Приложение установлено').count(), 0);
  await shot(f, 'install-save-no-funds');
});

test('cabinet: «Сохранить в кабинет» on the app card shows each stage and cancels', async () => {
  const f = await open({ state: ready, replies: { ...priced, 'model:saveIpaToCloud': { hold: true }, 'model:cancelIpaTransfer': { hold: true } } });
  const card = f.page.locator('.app-card');
  await card.getByRole('button', { name: 'Сохранить в кабинет' }).click();
  await f.request('model:saveIpaToCloud');
  await f.setState({ isBusy: true, ipaTransfer: { stage: 'hashing', percent: 0 }, activity: { kind: 'working', message: 'Готовим файл к отправке…' } });
  await card.getByText('Готовим файл к отправке…').waitFor();
  await f.setState({ ipaTransfer: { stage: 'uploading', percent: 42 } });
  await card.getByText('Отправляем в кабинет… 42 %').waitFor();
  assert.equal(await card.getByRole('progressbar', { name: 'Сохранение в кабинет' }).getAttribute('aria-valuenow'), '42');
  await shot(f, 'install-saving-to-cabinet');
  await card.getByRole('button', { name: 'Отменить' }).click();
  await f.request('model:cancelIpaTransfer');
  await card.getByText('Останавливаем после текущей части…').waitFor();
  await f.answer('model:cancelIpaTransfer', { data: true });
  await f.setState({ isBusy: false, ipaTransfer: null, activity: { kind: 'success', message: 'Сохранение отменено.' } });
  await f.answer('model:saveIpaToCloud', { data: true });
  await card.getByRole('button', { name: 'Сохранить в кабинет' }).waitFor();
});

// --- What a new user tripped over

test('top-up whose browser did not open offers the link, copy and open again', async () => {
  const f = await open({
    state: apple,
    replies: {
      ...signedIn,
      'backend:topup': { data: { order_id: 'ord-21', payment_url: 'https://pay.zezaduv58.ru/ord-21' } },
      'backend:orderStatus': { data: { status: 'pending' } },
      'app:openExternal': [{ error: 'Не удалось открыть браузер. Скопируйте ссылку и откройте её вручную: https://pay.zezaduv58.ru/ord-21', kind: 'error' }, { data: true }],
      'app:copyText': { data: true },
    },
  });
  await f.page.getByRole('button', { name: /Аккаунт/ }).click();
  await f.page.getByRole('button', { name: 'Перейти к оплате' }).click();
  await f.page.getByText('Браузер не открылся автоматически').waitFor();
  assert.equal(await f.page.getByText('Страница оплаты открыта в браузере').count(), 0);
  assert.equal(await f.page.getByLabel('Ссылка на оплату').inputValue(), 'https://pay.zezaduv58.ru/ord-21');
  await shot(f, 'topup-browser-failed');
  await f.page.getByRole('button', { name: 'Копировать' }).click();
  assert.deepEqual((await f.request('app:copyText')).args, ['https://pay.zezaduv58.ru/ord-21']);
  await f.page.getByText('Ссылка скопирована').waitFor();
  await f.page.getByRole('button', { name: 'Открыть ещё раз' }).click();
  await f.page.getByText('Ссылка открыта в браузере').waitFor();
  assert.equal(await f.count('app:openExternal'), 2);
  // Asked before paying: the answer is said, not silent.
  await f.page.getByRole('button', { name: 'Проверить оплату' }).click();
  await f.page.getByText('Оплата пока не поступила').waitFor();
});

test('a connected phone is looked for at once: «Ищем iPhone…» until the first refresh answers', async () => {
  const f = await open({ state: apple, replies: { ...signedIn, 'model:refreshDevices': { hold: true } } });
  await f.request('model:refreshDevices');
  await openIphone(f);
  await f.page.getByText('Ищем iPhone…').waitFor();
  assert.equal(await f.page.getByText('iPhone не найден').count(), 0);
  assert.match(await text(f, '.sidebar'), /Ищем…/);
  await shot(f, 'iphone-searching');
  await f.answer('model:refreshDevices', { data: null });
  await f.page.getByRole('heading', { name: 'iPhone не найден' }).waitFor();
});

test('the status line: a success fades, a sign-out or a server error replaces it', async () => {
  const f = await open({
    state: { ...apple, activity: { kind: 'success', message: 'IPA скачан. Теперь выберите подключённый iPhone.' } },
    replies: {
      ...signedIn,
      'backend:logout': { data: true },
      'backend:me': [{ data: { email: 'anna@example.ru', balance: 10 } }, { error: 'Сервер Zezaduv58 временно недоступен. Попробуйте через пару минут.', kind: 'error' }],
    },
    clock: true,
  });
  const line = f.page.locator('.statusbar-line');
  await f.page.locator('.statusbar-line[data-kind="success"]').waitFor();
  await f.page.clock.fastForward(7000);
  await f.page.locator('.statusbar-line[data-kind="idle"]', { hasText: 'Готово к работе' }).waitFor();
  await f.setState({ activity: { kind: 'success', message: 'Можно скачать приложение.' } });
  await f.page.locator('.statusbar-line[data-kind="success"]').waitFor();
  await f.page.getByRole('button', { name: /Аккаунт/ }).click();
  await f.page.getByRole('button', { name: 'Обновить баланс' }).click();
  await f.page.locator('.statusbar-line[data-kind="failure"]', { hasText: 'Сервер Zezaduv58 временно недоступен' }).waitFor();
  await shot(f, 'status-server-error');
  await f.page.getByRole('button', { name: 'Выйти', exact: true }).click();
  await f.page.getByRole('dialog').getByRole('button', { name: 'Выйти' }).click();
  await f.page.locator('.statusbar-line', { hasText: 'Вы вышли из аккаунта Zezaduv58.' }).waitFor();
  assert.doesNotMatch(await line.innerText(), /Можно скачать/);
});

test('the status line: «Нет связи с сервером» goes once the balance came from the server', async () => {
  const f = await open({
    state: apple,
    replies: { ...signedIn, 'backend:me': [{ data: { email: 'anna@example.ru', balance: 10 } }, { hold: true }] },
  });
  await f.request('backend:me');
  await f.page.getByRole('button', { name: /Аккаунт/ }).click();
  await f.setState({ activity: { kind: 'failure', message: 'Нет связи с сервером Zezaduv58. Проверьте подключение к интернету.' } });
  await f.page.locator('.statusbar-line[data-kind="failure"]', { hasText: 'Нет связи с сервером' }).waitFor();
  await f.page.getByRole('button', { name: 'Обновить баланс' }).click();
  await f.answer('backend:me', { data: { email: 'anna@example.ru', balance: 990 } });
  await f.page.locator('.balance-value', { hasText: '990' }).waitFor();
  await f.page.locator('.statusbar-line[data-kind="idle"]', { hasText: 'Готово к работе' }).waitFor();
  await shot(f, 'status-back-online');
  // Any other failure stays until something replaces it.
  await f.setState({ activity: { kind: 'failure', message: 'Не удалось установить приложение на iPhone.' } });
  await f.page.getByRole('button', { name: 'Обновить баланс' }).click();
  await f.page.waitForTimeout(300);
  await f.page.locator('.statusbar-line[data-kind="failure"]', { hasText: 'Не удалось установить приложение' }).waitFor();
});

test('feedback that no longer fits is gone: amount error after correction, promo verdict after returning', async () => {
  const f = await open({ state: apple, replies: { ...signedIn, 'backend:redeemPromo': { error: 'Этот промокод уже использован', kind: 'error' } } });
  await f.page.getByRole('button', { name: /Аккаунт/ }).click();
  await f.page.getByText('Другая сумма').click();
  await f.page.getByRole('button', { name: 'Перейти к оплате' }).click();
  await f.page.getByText('Введите сумму целым числом').waitFor();
  await f.page.getByLabel('Сумма, ₽').fill('750');
  await f.page.getByText('Введите сумму целым числом').waitFor({ state: 'detached' });
  const promo = f.page.getByRole('textbox', { name: 'Промокод' });
  await promo.fill('USED');
  await promo.press('Enter');
  await f.page.getByText('Этот промокод уже использован').waitFor();
  await f.page.getByRole('navigation').getByRole('button', { name: /Apple ID/ }).click();
  await f.page.getByRole('navigation').getByRole('button', { name: /Аккаунт/ }).click();
  await f.page.getByText('Каждый код можно применить один раз').waitFor();
  assert.equal(await f.page.getByText('Этот промокод уже использован').count(), 0);
  assert.equal(await promo.inputValue(), '');
});

test('the log shows raw tool output quieter than the application lines, and keeps it whole', async () => {
  const log = [
    '[12:00:00] Zezaduv58: входим в Apple ID…',
    '[12:00:02] {"level":"info","message":"enter 2FA code","time":"2026-12-13T12:00:02Z"}',
    '[12:00:03] Введите код с доверенного устройства Apple.',
  ].join('\n');
  const f = await open({ state: { ...apple, downloadLog: log }, replies: signedIn });
  await f.page.getByRole('button', { name: 'Журнал операций' }).click();
  const view = f.page.getByRole('log', { name: 'Журнал операций' });
  assert.equal(await view.innerText(), log);
  const colors = await view.locator('span').evaluateAll((spans) => spans.map((s) => [s.className, getComputedStyle(s).color]));
  assert.deepEqual(colors.map(([c]) => c), ['', 'log-tool', '']);
  assert.notEqual(colors[1][1], colors[0][1]);
  await shot(f, 'log-tool-lines');
});

test('small ones: Tab cycles without a hidden stop, the log header stays put, no promo gap, 1024×600 scrolls', async () => {
  const f = await open({ state: { ...apple, downloadLog: '[12:00:00] Zezaduv58: готово' }, replies: { ...signedIn, 'model:copyLog': { data: true } } });
  await f.page.getByRole('button', { name: /Аккаунт/ }).click();
  // The promo hint sits right under the field.
  const form = await f.page.locator('.promo-form').boundingBox();
  const hint = await f.page.locator('#promo-result').boundingBox();
  assert.ok(hint.y - (form.y + form.height) <= 16, `gap ${hint.y - (form.y + form.height)}`);
  await shot(f, 'account-promo');
  // Tab from the last control lands on the first one, never on the page itself.
  await f.page.getByRole('button', { name: 'Перейти к оплате' }).focus();
  await f.page.keyboard.press('Tab');
  assert.equal(await f.page.evaluate(() => document.activeElement?.className), 'skip-link');
  await f.page.keyboard.press('Shift+Tab');
  assert.equal(await f.page.evaluate(() => document.activeElement?.textContent), 'Перейти к оплате');
  for (let i = 0; i < 30; i++) {
    await f.page.keyboard.press('Tab');
    assert.notEqual(await f.page.evaluate(() => document.activeElement?.tagName), 'BODY', `stop ${i}`);
  }
  // At the minimum window size every control of the top-up stays reachable.
  await f.page.setViewportSize({ width: 1024, height: 600 });
  await f.page.getByText('Другая сумма').click();
  const pay = f.page.getByRole('button', { name: 'Перейти к оплате' });
  await pay.scrollIntoViewIfNeeded();
  const bar = await f.page.locator('.statusbar').boundingBox();
  const box = await pay.boundingBox();
  assert.ok(box.y + box.height <= bar.y, `button ${box.y + box.height} under the status bar at ${bar.y}`);
  assert.equal(Math.round(bar.y + bar.height), 600);
  await shot(f, 'account-1024-custom');
  // «Журнал скопирован» takes the hint's line: the header keeps its size.
  await f.page.getByRole('button', { name: 'Журнал операций' }).click();
  const head = f.page.locator('.drawer-head');
  await f.page.waitForTimeout(400); // the drawer's rise animation
  const before = await head.boundingBox();
  await f.page.getByRole('button', { name: 'Скопировать' }).click();
  await f.page.getByText('Журнал скопирован').waitFor();
  const after = await head.boundingBox();
  assert.deepEqual([after.y, after.height], [before.y, before.height]);
  await shot(f, 'log-copied-1024');
});

// --- Activity line and log

test('activity line follows kinds idle, working, success, failure', async () => {
  const f = await open({ state: apple, replies: signedIn });
  const line = f.page.locator('.statusbar-line');
  await line.waitFor();
  assert.equal(await line.getAttribute('data-kind'), 'idle');
  assert.match(await line.innerText(), /Готово к работе/);
  for (const [kind, message] of [
    ['working', 'Ищем подключённые устройства…'],
    ['success', 'Подключён iPhone Анны.'],
    ['failure', 'iPhone не найден. Подключите его кабелем, разблокируйте и нажмите «Доверять».'],
  ]) {
    await f.setState({ activity: { kind, message } });
    await f.page.locator(`.statusbar-line[data-kind="${kind}"]`).waitFor();
    assert.equal(await line.innerText(), message);
  }
  await shot(f, 'activity-failure');
  await f.page.getByRole('button', { name: 'Подробности в журнале' }).click();
  await f.page.getByRole('region', { name: 'Журнал операций' }).waitFor();
});

test('log: copy (also when the clipboard fails) and clear', async () => {
  const log = '[12:00:00] Zezaduv58: входим в Apple ID…\n[12:00:09] Zezaduv58: техническая причина ошибки — timeout';
  const f = await open({
    state: { ...apple, downloadLog: log },
    replies: { ...signedIn, 'model:copyLog': [{ data: true }, { data: false }] },
  });
  await f.page.getByRole('button', { name: 'Журнал операций' }).click();
  const view = f.page.getByRole('log', { name: 'Журнал операций' });
  assert.equal(await view.innerText(), log);
  await shot(f, 'log-open');
  await f.page.getByRole('button', { name: 'Скопировать' }).click();
  await f.request('model:copyLog');
  await f.page.getByText('Журнал скопирован').waitFor();
  await f.page.getByRole('button', { name: 'Скопировать' }).click();
  await f.page.getByText('Не удалось скопировать').waitFor();
  await f.page.getByRole('button', { name: 'Очистить' }).click();
  await f.request('model:clearLog');
  await f.setState({ downloadLog: '' });
  await f.page.getByText('Журнал пуст.').waitFor();
  assert.equal(await f.page.getByRole('button', { name: 'Скопировать' }).isDisabled(), true);
  await f.page.keyboard.press('Escape');
  await f.page.getByRole('region', { name: 'Журнал операций' }).waitFor({ state: 'detached' });
});

test('a failed request shows its Russian error where it was made', async () => {
  const f = await open({
    state: { ...apple, devices: twoPhones, selectedDeviceID: twoPhones[0].id },
    replies: { ...signedIn, 'model:selectDevice': { error: 'Неизвестная команда', kind: 'error' } },
  });
  await openIphone(f);
  await f.page.getByText('Рабочий iPhone').click();
  await f.page.locator('.notice-error', { hasText: 'Неизвестная команда' }).waitFor();
});

test('outside the application the page says where it works', async () => {
  const page = await ctx.context.newPage();
  await page.goto(url);
  await page.getByText('Эта страница работает только внутри приложения Zezaduv58').waitFor();
  await page.close();
});

// --- The real application behind the bridge

test('on the real application (headless bridge) the page loads its state and session', async () => {
  const app = process.env.ZZ_APP;
  if (!app || !existsSync(app)) {
    console.log('  (skipped: ZZ_APP does not name the built application)');
    return;
  }
  const run = await openOnApplication(ctx.context, url, app);
  try {
    await run.page.waitForFunction(() => !document.body.innerText.includes('Загружаем…'), null, { timeout: 15000 });
    await run.page.locator('.setup-card, .shell').first().waitFor();
    const channels = run.received.map((r) => r.channel);
    assert.ok(channels.includes('model:state'), channels.join(', '));
    assert.ok(channels.includes('backend:hasToken'), channels.join(', '));
    // Every request the page made gets exactly one reply carrying its id.
    await run.page
      .waitForFunction((n) => window.__zzReplies >= n, run.received.length, { timeout: 15000 })
      .catch((e) => {
        throw new Error(`${e.message}\nasked: ${JSON.stringify(run.received)}\nanswered: ${JSON.stringify(run.sentToPage.filter((m) => m.type === "rpc"))}`);
      });
    const replied = run.sentToPage.filter((m) => m.type === 'rpc').map((m) => m.id);
    for (const r of run.received) assert.equal(replied.filter((id) => id === r.id).length, 1, `reply to ${r.channel}`);
    assert.ok(run.sentToPage.some((m) => m.type === 'rpc' && m.ok === true && m.data && m.data.step !== undefined));
    await shot({ page: run.page }, 'real-application');
    assert.deepEqual(run.errors, []);
  } finally {
    await run.close();
  }
});

// --- Runner

const server = await serve(pageDir);
url = `http://127.0.0.1:${server.address().port}/index.html`;
ctx = await launch();
let passed = 0;
let failed = 0;
for (const t of tests) {
  if (only && !t.name.includes(only)) continue;
  const before = ctx.context.pages().length;
  opened = [];
  try {
    await t.fn();
    const errors = opened.flatMap((f) => f.errors);
    assert.deepEqual(errors, [], 'script errors on the page');
    passed++;
    console.log(`ok - ${t.name}`);
  } catch (error) {
    failed++;
    console.log(`FAIL - ${t.name}\n  ${String(error?.stack ?? error).split('\n').slice(0, 6).join('\n  ')}`);
  }
  for (const p of ctx.context.pages().slice(before)) await p.close();
}
await ctx.close();
server.close();
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
