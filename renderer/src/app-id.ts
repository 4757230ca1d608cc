// What the user typed into the download field: an App Store id, a bundle id,
// or a link copied from the App Store, turned into the id the native side
// downloads by.

export type AppIdResult = { ok: true; id: string } | { ok: false; message: string };

export const APP_ID_TEXT = {
  empty: 'Введите App Store ID, bundle ID или вставьте ссылку на приложение из App Store.',
  spaces: 'В ID не бывает пробелов. Проверьте, что скопировали его целиком и без лишнего текста.',
  cyrillic: 'ID пишется латинскими буквами и цифрами. Скопируйте ссылку на приложение из App Store и вставьте её сюда.',
  linkWithoutId:
    'В этой ссылке нет номера приложения. Откройте приложение в App Store, нажмите «Поделиться» → «Скопировать ссылку» и вставьте её сюда.',
  notAppStore: 'Это ссылка не на App Store. Нужна ссылка вида https://apps.apple.com/…/id123456789.',
  unknown:
    'Не похоже на App Store ID или bundle ID. Подойдёт номер (например, 686449807), bundle ID (например, ph.telegra.Telegraph) или ссылка из App Store.',
} as const;

const NUMERIC_ID = /^(?:id)?(\d{1,12})$/i;
const BUNDLE_ID = /^[A-Za-z0-9_-]+(?:\.[A-Za-z0-9_-]+)+$/;
const CYRILLIC = /[А-Яа-яЁё]/;
const STORE_HOSTS = /(^|\.)(apps|itunes)\.apple\.com$/i;

function idFromLink(text: string): AppIdResult {
  let url: URL;
  try {
    url = new URL(/^[a-z][a-z0-9+.-]*:\/\//i.test(text) ? text : `https://${text}`);
  } catch {
    return { ok: false, message: APP_ID_TEXT.notAppStore };
  }
  if (!STORE_HOSTS.test(url.hostname)) return { ok: false, message: APP_ID_TEXT.notAppStore };
  const inPath = /\/id(\d{1,12})(?:\/|$)/i.exec(url.pathname);
  if (inPath) return { ok: true, id: inPath[1] };
  const inQuery = url.searchParams.get('id');
  if (inQuery && /^\d{1,12}$/.test(inQuery)) return { ok: true, id: inQuery };
  return { ok: false, message: APP_ID_TEXT.linkWithoutId };
}

export function parseAppId(input: string): AppIdResult {
  const text = input.trim();
  if (text === '') return { ok: false, message: APP_ID_TEXT.empty };
  if (/^[a-z][a-z0-9+.-]*:\/\//i.test(text) || /^(apps|itunes)\.apple\.com\//i.test(text)) return idFromLink(text);
  if (/\s/.test(text)) return { ok: false, message: APP_ID_TEXT.spaces };
  if (CYRILLIC.test(text)) return { ok: false, message: APP_ID_TEXT.cyrillic };
  const numeric = NUMERIC_ID.exec(text);
  if (numeric) return { ok: true, id: numeric[1] };
  if (BUNDLE_ID.test(text)) return { ok: true, id: text };
  return { ok: false, message: APP_ID_TEXT.unknown };
}
