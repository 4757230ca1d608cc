/*
 * Checks the helpers that turn the download and sign-in tool's output into Russian messages for
 * the user. Most tests compare only the start of the answer with starts_with, so wording after the
 * checked prefix can change without breaking them. The rule cases are named by the number of the
 * rule they aim at, and several hold text matching two rules to show which one wins. The later
 * tests feed lines shaped like the tool's JSON log, built by ipatoolError, to check that real
 * failure texts reach the intended message.
 */
#include "errors/tool_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors/apple_reason.h"
#include "errors/tool_output.h"

namespace {

// This is the fallback handed to friendlyToolError. The "25 fallback" case shows a further
// sentence appended after it, while "14 finished install is not unfinished" and the no-network
// case expect just this prefix.
const std::string kFallback = "Не удалось скачать приложение из App Store. Попробуйте ещё раз.";

// Holds a label printed on failure, the raw tool output, and the prefix the answer must start
// with.
struct MessageCase {
  const char* name;
  std::string output;
  std::string startsWith;
};

// Wraps a message in the CustomerMessage field shape after "failed: ". For example, cm("X") gives
// failed: {"CustomerMessage":"X","failureType":""}.
std::string cm(const std::string& message) {
  return "failed: {\"CustomerMessage\":\"" + message + "\",\"failureType\":\"\"}";
}

TEST(ToolMessages, FriendlyToolErrorRulesInOrder) {
  // Order matters: a crash trace is checked before rule 1, and "1 session before dns" holds both a
  // session expiry and a DNS failure yet gets the session message. "2 needs both patterns" has
  // "invalid response" without store-front null, so it falls through to the DNS message. A line
  // reading "Install: Complete" keeps rule 14 from firing.
  const std::vector<MessageCase> cases = {
      {"crash", "goroutine 1 [running]:\npanic: open cookies: broken\n",
       "Служебный файл сессии App Store был повреждён."},
      {"1 session before dns", "error: session expired\ndial tcp: lookup x: no such host",
       "Сессия входа в Apple ID устарела. Выйдите из Apple ID в Zezaduv58 и войдите заново, затем "
       "повторите установку."},
      {"1 token", "PasswordTokenExpired", "Сессия входа в Apple ID устарела."},
      {"2 store-front null", "invalid response: {\"store-front\": null}",
       "Этот Apple ID ещё не готов к загрузкам из App Store."},
      {"2 needs both patterns", "invalid response from server: could not resolve host",
       "Компьютер не смог найти серверы Apple"},
      {"3 dns", "Get https://x: dial tcp: lookup buy.itunes.apple.com: no such host",
       "Компьютер не смог найти серверы Apple"},
      {"4 unreachable", "failed to get bag: tls handshake timeout",
       "Не удалось связаться с серверами Apple."},
      {"5 archive", "ERROR: zip_open: Not a zip archive", "Не удалось открыть установочный файл"},
      {"6 installer", "ERROR: No mode/command was supplied.", "Внутренняя ошибка установщика."},
      {"7 config dir", "failed to create config directory: mkdir C:\\x: Access is denied.",
       "Нет доступа к служебной папке Zezaduv58."},
      {"8 other version", "ERROR: Install failed: mismatched application-identifier entitlement",
       "На iPhone уже установлена другая версия"},
      {"9 coordinated", "Coordinated install already exists for this app",
       "На этом iPhone уже есть установка этого приложения из App Store"},
      {"10 locked", "ERROR: Device is passcode locked", "iPhone заблокирован."},
      {"11 pairing", "could not connect to lockdownd: pairing failed",
       "Не удалось связаться с iPhone."},
      {"11 rsd word", "start rsd service: failed", "Не удалось связаться с iPhone."},
      {"12 no device", "No device found.", "Не удалось подключиться к iPhone."},
      {"13 afc", "AFC Write error: wrote only 100 of 200", "Не удалось передать приложение"},
      {"14 unfinished", "Installing 'app.ipa'\n 40% Installing", "Установка началась, но не"},
      {"14 finished install is not unfinished",
       "Installing 'app.ipa'\nInstall: Complete\nerror: weird", kFallback},
      {"15 startup timeout", "VUZUR_STARTUP_TIMEOUT: App Store не начал передачу",
       "App Store не начал загрузку за отведённое время."},
      {"16 zip", "zip: not a valid zip file", "App Store дважды передал повреждённый архив."},
      {"17 transient", "read: connection reset by peer", "Соединение с сервером App Store"},
      {"18 license", "failed to purchase: license is required", "Приложение ранее не было"},
      {"19 unavailable untranslated", "error: item is unavailable",
       "App Store не выдал приложение этому Apple ID."},
      {"19 unavailable translated", "item is unavailable " + cm("Your account is disabled."),
       "App Store отклонил загрузку. Apple заблокировала покупки для этого Apple ID."},
      {"20 password expired", "your password has expired",
       "Сессия Apple ID устарела. Выйдите из Apple ID в Zezaduv58 и войдите заново."},
      {"21 space", "write /tmp/x: no space left on device", "Не хватает свободного места."},
      {"22 denied", "open /x: permission denied", "Нет доступа к файлу."},
      {"23 not found", "error: app not found", "Приложение не найдено в App Store"},
      {"24 customer message", cm("Your account is disabled."),
       "Apple заблокировала покупки для этого Apple ID."},
      {"25 fallback", "something odd", kFallback + " Если ошибка повторяется"},
  };
  for (const MessageCase& c : cases) {
    // Only the prefix is checked, and on failure the whole answer is printed with the case name.
    const std::string got = friendlyToolError(c.output, kFallback);
    EXPECT_TRUE(got.starts_with(c.startsWith)) << c.name << ": " << got;
  }
}

TEST(ToolMessages, TranslateAppleMessageRows) {
  // Text already in Russian comes back as it is, while English text matching no row, like "Hello
  // world", gives an empty string.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"Уже по-русски.", "Уже по-русски."},
      {"This app is not available in your country or region.", "Приложение недоступно в стране"},
      {"This item is no longer available.", "Приложение больше не распространяется"},
      {"Item temporarily unavailable.", "Приложение временно недоступно"},
      {"Your account has been disabled.", "Apple заблокировала покупки"},
      {"You must agree to the new Terms and Conditions.", "Apple просит принять новые условия"},
      {"There is a billing problem with a previous purchase.", "Apple просит проверить способ"},
      {"Please review your account information.", "Apple просит подтвердить данные аккаунта"},
      {"Your session has ended, sign in again.", "Сессия Apple ID устарела."},
      {"The price of this item has changed.", "Цена приложения в App Store изменилась."},
      {"Requires iOS 18.0 or later.", "Это приложение не поддерживает ваш iPhone"},
      {"You cannot buy this item.", "App Store не разрешил получить приложение"},
      {"The item you requested is not available.", "Приложение недоступно для этого Apple ID."},
      {"An error occurred.", "App Store временно не ответил."},
      {"Hello world", ""},
  };
  for (const auto& [in, want] : cases) {
    const std::string got = translateAppleMessage(in);
    // An empty want is checked for equality because starts_with("") would accept any answer.
    if (want.empty())
      EXPECT_EQ(got, "") << in;
    else
      EXPECT_TRUE(got.starts_with(want)) << in << ": " << got;
  }
}

TEST(ToolMessages, CrashMessageDetail) {
  // The detail comes from what the crash names: keychain, read-only file system or cookie jar. A
  // trace naming none gets the generic internal-error message, and the second case shows that
  // extra spaces after "fatal error:" still match.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"panic: failed to open keychain: locked\n", "Не удалось открыть локальное хранилище"},
      {"goroutine 1\nfatal error:    open /x: read-only file system", "Нет доступа к папке"},
      {"panic: \nfatal error: cookie jar broken", "Служебный файл сессии App Store"},
      {"goroutine 1 [running]:\nmain()", "Компонент App Store завершился с внутренней ошибкой."},
  };
  for (const auto& [in, want] : cases)
    EXPECT_TRUE(crashMessage(in).starts_with(want)) << in << ": " << crashMessage(in);
}

TEST(ToolMessages, FriendlyLoginErrorRules) {
  // Output holding only the password and code prompts, or only whitespace, counts as giving no
  // reason. The FailureType key is matched whatever its case, and "locked out" and "unreachable"
  // show that lockout and network failures have their own messages ahead of the fallback.
  const std::vector<MessageCase> cases = {
      {"prompts only", "Enter password: ••••••\nenter 2FA code: \n",
       "Не удалось завершить вход: компонент авторизации не сообщил причину."},
      {"empty", "\r\n  ", "Не удалось завершить вход"},
      {"crash", "Enter password:\npanic: keyring unavailable", "Не удалось открыть локальное"},
      {"incomplete", "error: Apple returned no usable authentication response",
       "Apple вернул неполный ответ"},
      {"wrong password any case", "{\"FailureType\":\"5020\",\"message\":\"x\"}",
       "Неверный Apple ID или пароль."},
      {"bad login", "Enter password: ***\nerror: bad login", "Неверный Apple ID или пароль."},
      {"wrong code", "{\"failureType\": \"5005\"}", "Неверный или просроченный код"},
      {"locked out", "Too many failed attempts", "Apple временно ограничила попытки входа."},
      {"unreachable", "failed to get bag: remote error: tls: handshake failure",
       "Не удалось связаться с серверами Apple."},
      {"fallback", "something odd",
       "Не удалось войти в Apple ID. Если ошибка повторяется, откройте журнал операций"},
  };
  for (const MessageCase& c : cases) {
    const std::string got = friendlyLoginError(c.output);
    EXPECT_TRUE(got.starts_with(c.startsWith)) << c.name << ": " << got;
  }
}

// ipatool v2.3.1's own lines ("--format json", cmd/root.go Execute): the
// texts its sources print for each failure the flows react to.
std::string ipatoolError(const std::string& error) {
  // Builds one line in the tool's JSON shape, with level error and the message in the error field.
  // The message goes in unescaped, so a caller needing quotes escapes them itself, as the
  // no-network case does with \\\".
  return "{\"level\":\"error\",\"error\":\"" + error +
         "\",\"success\":false,\"time\":\"2026-12-13T17:00:00Z\"}\n";
}

// The refused cases put Apple's reason after "received error:" or "failed to purchase item with
// param '...':" and get a refused-download sentence followed by its translation. The last case has
// a network failure after "received error:", which is not taken as Apple's reason, so the answer
// is just the fallback.
TEST(ToolMessages, RealIpatoolDownloadTexts) {
  const std::vector<MessageCase> cases = {
      {"refused at download", ipatoolError("received error: This item is no longer available."),
       "App Store отклонил загрузку. Приложение больше не распространяется в App Store."},
      {"refused at purchase",
       ipatoolError("failed to purchase item with param 'STDQ': This app is not available in "
                    "your country or region."),
       "App Store отклонил загрузку. Приложение недоступно в стране"},
      {"refused, reason not translated", ipatoolError("received error: Your account is disabled."),
       "Apple заблокировала покупки для этого Apple ID."},
      {"temporarily unavailable after the arcade retry",
       ipatoolError("failed to purchase item with param 'GAME': item is temporarily unavailable"),
       "App Store отклонил загрузку. Приложение временно недоступно"},
      {"cut off mid-transfer",
       ipatoolError("failed to download file: failed to write file: read tcp "
                    "10.0.0.2:50412->17.253.53.207:443: read: connection reset by peer"),
       "Соединение с сервером App Store оборвалось"},
      {"licence", ipatoolError("license is required"), "Приложение ранее не было скачано"},
      {"paid app it will not buy", ipatoolError("purchasing paid apps is not supported"),
       "Приложение ранее не было скачано"},
      {"expired token", ipatoolError("password token is expired"),
       "Сессия входа в Apple ID устарела."},
      {"new sign-in wants a code", ipatoolError("auth code is required"),
       "Сессия входа в Apple ID устарела."},
      {"no saved account",
       ipatoolError("failed to get account: failed to get item: The specified item could not be "
                    "found in the keyring"),
       "Сессия входа в Apple ID устарела."},
      {"wrong passphrase",
       ipatoolError("failed to get account: failed to get item: aes.KeyUnwrap(): integrity check "
                    "failed."),
       "Не удалось открыть локальное хранилище сессии App Store."},
      {"network error is not Apple's reason",
       ipatoolError("failed to download file: request failed: received error: Get "
                    "\\\"https://x\\\": EOF"),
       kFallback},
  };
  for (const MessageCase& c : cases) {
    // The same prefix check as the rule table, run over real download-step texts.
    const std::string got = friendlyToolError(c.output, kFallback);
    EXPECT_TRUE(got.starts_with(c.startsWith)) << c.name << ": " << got;
  }
}

// Sign-in texts go through friendlyLoginError; "no bag" shows that the DNS message also reaches
// sign-in.
TEST(ToolMessages, RealIpatoolSignInTexts) {
  const std::vector<MessageCase> cases = {
      {"wrong password", ipatoolError("Check the account information you entered and try again."),
       "Неверный Apple ID или пароль."},
      {"disabled", ipatoolError("account is disabled"),
       "Apple заблокировала покупки для этого Apple ID."},
      {"redirect loop", ipatoolError("too many attempts"),
       "Apple временно ограничила попытки входа."},
      {"no bag",
       ipatoolError("failed to get bag: failed to send http request: request failed: Get "
                    "\\\"https://init.itunes.apple.com/bag.xml\\\": dial tcp: lookup "
                    "init.itunes.apple.com: no such host"),
       "Компьютер не смог найти серверы Apple"},
  };
  for (const MessageCase& c : cases) {
    const std::string got = friendlyLoginError(c.output);
    EXPECT_TRUE(got.starts_with(c.startsWith)) << c.name << ": " << got;
  }
  // With a code, Apple's refusal is ipatool's "something went wrong".
  EXPECT_TRUE(friendlyCodeError(ipatoolError("something went wrong"))
                  .starts_with("Неверный или просроченный код подтверждения."));
  // The same "too many attempts" text gives the lockout message on both the sign-in and the code
  // path.
  EXPECT_TRUE(friendlyCodeError(ipatoolError("too many attempts"))
                  .starts_with("Apple временно ограничила попытки входа."));
}

// appleReason takes the text after "received error:" or after the purchase prefix, from a JSON
// error field or a key=value error="..." field, or else the CustomerMessage in a metadata dump. It
// answers empty when the text after "received error:" is a network failure or when no such source
// is present.
TEST(ToolMessages, AppleReasonFromPlainAndVerboseTexts) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {ipatoolError("received error: This item is no longer available."),
       "This item is no longer available."},
      {ipatoolError("received error: 2019"), "2019"},
      {ipatoolError("failed to purchase item with param 'STDQ': something went wrong"),
       "something went wrong"},
      {"ERR error=\"failed to purchase item with param 'STDQ': Not for sale\" success=false",
       "Not for sale"},
      // The verbose metadata dump names it too.
      {"{\"level\":\"debug\",\"error\":\"x\",\"metadata\":{\"Data\":{\"CustomerMessage\":"
       "\"Price changed\"}}}",
       "Price changed"},
      {ipatoolError("failed to download file: request failed: received error: Get x: EOF"), ""},
      {ipatoolError("license is required"), ""},
  };
  // Unlike the message tests, the reason must match exactly, with nothing appended.
  for (const auto& [in, want] : cases) EXPECT_EQ(appleReason(in), want) << in;
}

}  // namespace
