import { describe, expect, it } from 'vitest';
import { APP_ID_TEXT, parseAppId } from './app-id';

describe('parseAppId', () => {
  const accepted: [string, string, string][] = [
    ['numeric id', '686449807', '686449807'],
    ['numeric id with blanks around', '  686449807 \n', '686449807'],
    ['id written as on the store page', 'id686449807', '686449807'],
    ['bundle id', 'org.telegram.messenger', 'org.telegram.messenger'],
    ['bundle id with hyphen and digits', 'com.example-app.v2', 'com.example-app.v2'],
    ['store link with country and name', 'https://apps.apple.com/ru/app/telegram-messenger/id686449807', '686449807'],
    ['store link with a query', 'https://apps.apple.com/app/id686449807?l=ru&platform=iphone', '686449807'],
    ['store link with a fragment', 'https://apps.apple.com/us/app/x/id123456789#reviews', '123456789'],
    ['old iTunes link', 'https://itunes.apple.com/ru/app/id284882215?mt=8', '284882215'],
    ['link without the scheme', 'apps.apple.com/ru/app/vk/id564177498', '564177498'],
    ['itms-apps link', 'itms-apps://apps.apple.com/app/id564177498', '564177498'],
    ['link with the id in the query', 'https://itunes.apple.com/app/viewSoftware?id=564177498', '564177498'],
    ['link with Cyrillic name part', 'https://apps.apple.com/ru/app/сбербанк-онлайн/id492224193', '492224193'],
  ];
  it.each(accepted)('accepts %s', (_name, input, id) => {
    expect(parseAppId(input)).toEqual({ ok: true, id });
  });

  const refused: [string, string, string][] = [
    ['empty', '', APP_ID_TEXT.empty],
    ['blank', '   \t ', APP_ID_TEXT.empty],
    ['id with a space inside', '686 449 807', APP_ID_TEXT.spaces],
    ['bundle id with a space', 'org.telegram messenger', APP_ID_TEXT.spaces],
    ['Cyrillic letters', 'ру.телеграм', APP_ID_TEXT.cyrillic],
    ['store link without an id', 'https://apps.apple.com/ru/app/telegram-messenger', APP_ID_TEXT.linkWithoutId],
    ['store search link', 'https://apps.apple.com/ru/search?term=telegram', APP_ID_TEXT.linkWithoutId],
    ['link to another site', 'https://play.google.com/store/apps/details?id=123', APP_ID_TEXT.notAppStore],
    ['look-alike host', 'https://apps.apple.com.evil.ru/app/id123', APP_ID_TEXT.notAppStore],
    ['single word', 'telegram', APP_ID_TEXT.unknown],
    ['too long a number', '1234567890123', APP_ID_TEXT.unknown],
    ['punctuation', 'com..example', APP_ID_TEXT.unknown],
  ];
  it.each(refused)('refuses %s with a Russian reason', (_name, input, message) => {
    expect(parseAppId(input)).toEqual({ ok: false, message });
  });
});
