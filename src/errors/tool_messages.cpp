/*
 * Turns the output of the App Store and device tools into one user-facing message by testing it
 * against an ordered chain of checks. friendlyToolError drops a standing agent notice and
 * sanitizes the text. friendlyLoginError also strips echoed password and code prompts and tries
 * login-specific phrases, and friendlyCodeError adds one check for a refused code. All of them end
 * in friendlyToolMessage, where a crash is handled first, then fixed rules, helper predicates and
 * plain substring tests, and the first match decides. When nothing specific matched,
 * translateAppleMessage maps Apple's own reason to a message, and the caller's fallback with a
 * retry hint is the last resort.
 */
#include "errors/tool_messages.h"

#include <string_view>
#include <utility>
#include <vector>

#include "errors/apple_reason.h"
#include "errors/tool_output.h"
#include "model/customer_message.h"
#include "model/log_redaction.h"
#include "model/terminal_output.h"
#include "model/user_facing.h"
#include "platform/keep_lines.h"

namespace {

// Plain substring search, so callers pass lowered text and lowercase needles to match
// case-insensitively.
bool containsAny(std::string_view text, const std::vector<std::string_view>& needles) {
  for (std::string_view n : needles)
    if (has(text, n)) return true;
  return false;
}

// Removes any run of the given characters from the end only; an all-blank string becomes empty.
void trimTrailing(std::string& s, std::string_view chars) {
  while (!s.empty() && chars.find(s.back()) != std::string_view::npos) s.pop_back();
}

// One translation row: the message applies when the lowered text holds any of the listed
// substrings.
struct AppleRow {
  std::vector<std::string_view> any;
  const char* message;
};

// Starts with a space so it reads as a separate sentence after the fallback text it is appended
// to.
const std::string kRetryHint =
    " Если ошибка повторяется, откройте журнал операций, нажмите «Скопировать» и пришлите текст в "
    "поддержку.";

// Ordered rules over the sanitized output: a case-insensitive search pattern
// and its message. The first that matches decides.
struct SearchRule {
  const char* pattern;
  const char* message;
};

// Checked before the network and Apple-reachability tests, so an expired session is reported as
// such even when the output also shows connection trouble.
const std::vector<SearchRule>& earlySearchRules() {
  static const std::vector<SearchRule> rules = {
      // ipatool's own words (pkg/appstore/appstore_purchase.go, appstore_login.go,
      // the keyring's missing item) beside those of other builds; the log
      // cleaning masks the word after "password", hence the gap.
      {"auth code is required|2fa code is required|two-factor auth code required|session "
       "expired|PasswordTokenExpired|password [^ ]+ is expired|could not be found in the keyring",
       "Сессия входа в Apple ID устарела. Выйдите из Apple ID в Zezaduv58 и войдите заново, затем "
       "повторите установку."},
  };
  return rules;
}

// The storage key does not open ipatool's saved account (its file keyring).
constexpr const char* kWrongPassphrase = "aes\\.KeyUnwrap\\(\\): integrity check failed";

// Order matters: "device is locked" fits both the locked-iPhone rule and the later connection
// rule, and the earlier one wins. "agent is not running" in the connection rule is why the
// standing agent notice is removed beforehand.
const std::vector<SearchRule>& laterSearchRules() {
  static const std::vector<SearchRule> rules = {
      {kWrongPassphrase,
       "Не удалось открыть локальное хранилище сессии App Store. Попробуйте выйти из Apple ID и "
       "войти снова."},
      {"zip_open|failed to open ipa|failed to open archive",
       "Не удалось открыть установочный файл приложения. Повторите загрузку и установку."},
      {"no mode/command was supplied|manage apps on ios devices",
       "Внутренняя ошибка установщика. Обновите Zezaduv58 до последней версии и попробуйте снова."},
      {"failed to create config directory|mkdir .*access is denied|\\.ipatool.*(access is "
       "denied|permission denied)",
       "Нет доступа к служебной папке Zezaduv58. Проверьте, что папка данных Zezaduv58 (обычно "
       "~/.local/share/vuzur) принадлежит вам и на диске есть место, затем попробуйте снова."},
      {"does not match installed application|application-identifier|rejecting "
       "upgrade|mismatched.*(entitlement|identifier)|entitlement string .* does not match",
       "На iPhone уже установлена другая версия этого приложения (из другого источника или с "
       "другой подписью). Удалите её с телефона: зажмите иконку приложения → «Удалить "
       "приложение», затем повторите установку."},
      {"coordinated (app )?install .*exist|code=46|coordinatorscope",
       "На этом iPhone уже есть установка этого приложения из App Store (оно установлено, "
       "обновляется или его загрузка «на паузе»). Удалите приложение с телефона — зажмите иконку "
       "→ «Удалить приложение» (или отмените его загрузку/обновление в App Store), затем "
       "повторите установку."},
      {"passwordprotected|password[- ]?protected|streaming_zip_conduit|device is (pass ?code "
       ")?locked|is locked",
       "iPhone заблокирован. Разблокируйте телефон и держите его разблокированным всё время "
       "установки (при запросе нажмите «Доверять»), затем повторите."},
      {"pairing failed|pair ?record|is the device paired|saving the pairrecord|tunnel|agent is "
       "not running|ios ?17|\\brsd\\b|remote service|untrusted host|device not found|is it "
       "attached|could not start tunnel|could not connect to lockdownd|usbmux|broken "
       "pipe|installation_proxy",
       "Не удалось связаться с iPhone. Подключите телефон кабелем, разблокируйте его и нажмите "
       "«Доверять»; проверьте, что служба usbmuxd запущена. Для iPhone на iOS 17 и новее "
       "запустите «Туннель для iOS 17+» — после этого повторите установку."},
      {"please make sure the device|no device found|device is locked|lockdown.*(error|fail)",
       "Не удалось подключиться к iPhone. Переподключите кабель напрямую, разблокируйте телефон и "
       "подтвердите «Доверять», проверьте, что служба usbmuxd запущена, затем попробуйте снова."},
      {"afc \\w+ error|afc error|wrote only \\d+ of|could not (write|transfer|copy)|failed to "
       "(copy|transfer|write|upload)",
       "Не удалось передать приложение на iPhone. Разблокируйте телефон и держите "
       "разблокированным, переподключите кабель напрямую (без USB-хаба) и попробуйте снова. Если "
       "не помогает — проверьте, что на iPhone есть свободное место."},
  };
  return rules;
}

// Shared by two branches: a cut-off download seen before the later rules, and any other transient
// download error after them.
const char* kTransientAfterRetries =
    "Соединение с сервером App Store оборвалось даже после автоматических повторов. Проверьте "
    "VPN или интернет и попробуйте ещё раз.";

// Used when the output shows an install or copy had started but carries no completion words.
const char* kUnfinishedInstall =
    "Установка началась, но не завершилась. Держите iPhone разблокированным всё время установки "
    "и отключите ограничения (Настройки → Экранное время → Контент и конфиденциальность → "
    "Установка приложений → Разрешить). Проверьте, не появилось ли приложение на телефоне, и "
    "повторите.";

// The rest of the first non-empty line tail after "panic: " or
// "fatal error: ", leading spaces removed.
std::string crashDetail(const std::string& sanitized) {
  size_t start = 0;
  // Using <= visits a final empty line once; after it start passes the size and the loop stops.
  while (start <= sanitized.size()) {
    size_t end = sanitized.find('\n', start);
    if (end == std::string::npos) end = sanitized.size();
    const std::string_view line(sanitized.data() + start, end - start);
    // The first marker found on a line decides it: if its tail is only spaces, the line is given
    // up and the next one is tried.
    for (std::string_view marker :
         {std::string_view("panic: "), std::string_view("fatal error: ")}) {
      const size_t at = line.find(marker);
      if (at == std::string_view::npos) continue;
      std::string_view rest = line.substr(at + marker.size());
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      if (!rest.empty()) return std::string(rest);
      break;
    }
    start = end + 1;
  }
  return "";
}

// A line is a prompt only when, after leading whitespace, it is exactly "enter password:" or
// "enter 2fa code:" followed by nothing but whitespace, asterisks or bullets; "enter password:
// ***" is dropped, "enter password: bad login" is kept.
bool isPromptLine(const std::string& line) {
  // Most lines do not open with "enter ": they are told apart without the
  // regex engine.
  size_t at = 0;
  while (at < line.size() && (line[at] == ' ' || (line[at] >= '\t' && line[at] <= '\r'))) ++at;
  // at never exceeds the size, so the subtraction cannot wrap; shorter lines and other openings
  // skip the regex.
  if (line.size() - at < 6 || lowerAscii(line.substr(at, 6)) != "enter ") return false;
  // The class holds the bytes of the bullet, so runs of bullets match.
  return reFind(line, "^\\s*enter (password|2fa code):[\\s*\xE2\x80\xA2]*$");
}

}  // namespace

// Maps Apple's English reason to a message by substring rows tried in order; "" when no row fits.
std::string translateAppleMessage(const std::string& text) {
  // Text already holding Cyrillic is taken as already in the user's language and returned
  // unchanged.
  if (text.empty() || hasCyrillic(text)) return text;
  const std::string l = lowerAscii(text);
  // Specific phrases come before generic ones: "This item is temporarily unavailable" matches the
  // third row here before the tail's "unavailable", and "account is disabled" stops at the
  // blocked-account row.
  static const std::vector<AppleRow> rows = {
      {{"country", "region", "storefront"},
       "Приложение недоступно в стране, указанной в этом Apple ID. Используйте Apple ID с "
       "регионом, где приложение есть в App Store."},
      {{"no longer available"}, "Приложение больше не распространяется в App Store."},
      {{"temporarily unavailable"},
       "Приложение временно недоступно в App Store. Попробуйте позже."},
      {{"disabled", "locked", "suspended"},
       "Apple заблокировала покупки для этого Apple ID. Восстановите доступ через поддержку Apple "
       "или войдите под другим Apple ID."},
      {{"terms and conditions", "terms & conditions", "agree"},
       "Apple просит принять новые условия App Store. Откройте App Store на iPhone под этим Apple "
       "ID, примите условия и повторите."},
      {{"payment", "billing", "credit card"},
       "Apple просит проверить способ оплаты. На iPhone откройте «Настройки» → ваше имя → «Оплата "
       "и доставка», проверьте данные и повторите."},
      {{"account information", "verify", "security", "review your account"},
       "Apple просит подтвердить данные аккаунта. Откройте App Store на iPhone под этим Apple ID, "
       "выполните требования Apple и повторите."},
      {{"password", "sign in", "signed in", "session"},
       "Сессия Apple ID устарела. Выйдите из Apple ID в Zezaduv58 и войдите заново."},
  };
  for (const AppleRow& row : rows)
    if (containsAny(l, row.any)) return row.message;
  // Tested before the tail so "price has changed, try again later" is not taken by the "try again"
  // row.
  if (has(l, "price") && has(l, "chang"))
    return "Цена приложения в App Store изменилась. Обновите каталог и попробуйте снова.";
  static const std::vector<AppleRow> tail = {
      {{"requires ios", "compatible", "not supported"},
       "Это приложение не поддерживает ваш iPhone или версию iOS."},
      {{"purchase", "buy"},
       "App Store не разрешил получить приложение на этом Apple ID. Проверьте, есть ли оно в "
       "истории покупок, или используйте другой Apple ID."},
      {{"not available", "unavailable"}, "Приложение недоступно для этого Apple ID."},
      {{"try again", "later", "error occurred", "cannot connect"},
       "App Store временно не ответил. Попробуйте ещё раз через пару минут."},
  };
  for (const AppleRow& row : tail)
    if (containsAny(l, row.any)) return row.message;
  return "";
}

// Picks a crash message from the first panic or fatal-error line only, lowered; the checks run in
// order, so "panic: open cookies: permission denied" yields the cookie message although it also
// holds "permission denied".
std::string crashMessage(const std::string& output) {
  const std::string detail = lowerAscii(crashDetail(sanitizeLog(output)));
  if (has(detail, "cookie"))
    return "Служебный файл сессии App Store был повреждён. Мы его очистили — попробуйте войти ещё "
           "раз.";
  if (has(detail, "keyring") || has(detail, "keychain"))
    return "Не удалось открыть локальное хранилище сессии App Store. Попробуйте выйти из Apple ID "
           "и войти снова.";
  if (has(detail, "permission denied") || has(detail, "read-only file system"))
    return "Нет доступа к папке пользователя для служебных файлов App Store. Проверьте права "
           "доступа и попробуйте снова.";
  return "Компонент App Store завершился с внутренней ошибкой. Попробуйте ещё раз; если "
         "повторится — откройте журнал операций, нажмите «Скопировать» и пришлите текст в "
         "поддержку.";
}

namespace {

// go-ios warns on every run, whatever the command and whatever went wrong,
// that its agent is not running ("… 'ios tunnel start' for ios17+ …",
// cli_setup.go). That line says nothing about this failure and would
// decide the iPhone-connection rule for all of them, so it is left out.
std::string withoutAgentNotice(const std::string& output) {
  // Output without the phrase is returned as it is, skipping the per-line rewrite.
  if (output.find("agent is not running") == std::string::npos) return output;
  // A line is dropped only when it holds both phrases, so other lines mentioning the agent stay.
  return keepLines(output, [](std::string_view line) {
    return line.find("go-ios agent is not running") == std::string_view::npos ||
           line.find("for ios17+") == std::string_view::npos;
  });
}

// The message for output already cleaned once.
std::string friendlyToolMessage(SanitizedOutput out, const std::string& fallback) {
  // Both forms are trimmed alike so the original and lowered texts stay in step.
  trimTrailing(out.text, "\t\n\r ");
  trimTrailing(out.lowered, "\t\n\r ");
  const std::string& s = out.text;
  // A crash goes first because its dump could hold words that other rules would match.
  if (isToolCrash(out)) return crashMessage(s);

  for (const SearchRule& rule : earlySearchRules())
    if (reFind(out, rule.pattern)) return rule.message;
  // Both parts must appear: "invalid response" and "store-front" followed within 20 non-comma
  // characters by "null".
  if (reFind(out, "invalid response") && reFind(out, "store-front[^,]{0,20}null"))
    return "Этот Apple ID ещё не готов к загрузкам из App Store. На iPhone войдите в App Store под "
           "этим Apple ID, примите условия и положения и убедитесь, что регион — Россия (или "
           "страна, где доступно приложение), затем повторите.";
  if (reFind(out, "could not resolve|no such host"))
    return "Компьютер не смог найти серверы Apple — пропал интернет или сбоит DNS. Проверьте "
           "подключение к сети (при необходимости перезапустите роутер или выключите/включите "
           "VPN) и повторите.";
  // Reachability is judged only after the DNS check, so a failed name lookup gets its own message.
  if (isAppleUnreachableError(out))
    return "Не удалось связаться с серверами Apple. Обычно этому мешают VPN, антивирус или "
           "ограничения сети/провайдера. Включите VPN, а если он уже включён — выключите, и "
           "попробуйте снова.";
  // ipatool words a transfer cut off mid-way "failed to download file:
  // failed to write file: read tcp …" (pkg/appstore/appstore_download.go):
  // a network failure of the download, not a failed copy to the iPhone.
  if (has(out.lowered, "failed to download file") && isTransientDownloadError(out))
    return kTransientAfterRetries;
  // The cut-off download was handled just above; otherwise its "failed to write" would fall to the
  // copy-to-iPhone rule here.
  for (const SearchRule& rule : laterSearchRules())
    if (reFind(out, rule.pattern)) return rule.message;
  // Install or copy progress is present but no completion word, for example "installing 'app.ipa'"
  // with no "complete" anywhere.
  if (reFind(out, "installing '[^']+'|copying .*done") &&
      !reFind(out, "install:\\s*complete|application installed|\\bcomplete\\b"))
    return kUnfinishedInstall;
  // Searched in the original text, with case, since the marker is written in capitals.
  if (has(s, "VUZUR_STARTUP_TIMEOUT"))
    return "App Store не начал загрузку за отведённое время. Файл приложения ещё не получен. "
           "Повторите попытку позже или проверьте подключение через другую сеть. Если ошибка "
           "повторяется, отправьте журнал операций в поддержку.";
  if (isInvalidZipError(out))
    return "App Store дважды передал повреждённый архив. Попробуйте ещё раз позже или выберите "
           "другой вариант приложения.";
  // Transient errors not worded as a failed file download get the same message here, after the
  // later rules had their chance.
  if (isTransientDownloadError(out)) return kTransientAfterRetries;
  if (isLicenseRequiredError(out))
    return "Приложение ранее не было скачано на этом Apple ID. Вы можете воспользоваться другим "
           "Apple ID для установки.";
  // Apple's own reason, when translatable, is appended after a fixed lead sentence; otherwise a
  // general purchase-history message is used.
  if (isAppUnavailableError(out)) {
    const std::string t = translateAppleMessage(appleReason(s));
    if (t.empty())
      return "App Store не выдал приложение этому Apple ID. Проверьте, есть ли приложение в "
             "истории покупок этого Apple ID. Если вы получали его с другим аккаунтом, войдите в "
             "него.";
    return "App Store отклонил загрузку. " + t;
  }
  // The remaining tests are plain substrings on the lowered text, ordered from narrow to broad.
  const std::string& l = out.lowered;
  if (has(l, "password") && has(l, "expired"))
    return "Сессия Apple ID устарела. Выйдите из Apple ID в Zezaduv58 и войдите заново.";
  if (containsAny(l, {"insufficient", "no space", "not enough space", "disk full"}))
    return "Не хватает свободного места. Освободите место на iPhone (и на диске компьютера) и "
           "повторите.";
  if (has(l, "access is denied") || has(l, "permission denied"))
    return "Нет доступа к файлу. Проверьте права на папку данных Zezaduv58 (обычно "
           "~/.local/share/vuzur) и папку «Загрузки», затем повторите.";
  // "not found" is broad, so it comes after every more specific test.
  if (has(l, "not found"))
    return "Приложение не найдено в App Store или iPhone не отвечает. Проверьте ID приложения, "
           "переподключите iPhone и повторите.";
  // A last try with Apple's reason for outputs none of the checks above recognised.
  if (std::string t = translateAppleMessage(appleReason(s)); !t.empty()) return t;
  return fallback + kRetryHint;
}

}  // namespace

// Sanitizes once after removing the agent notice; the message is then chosen from that cleaned
// form.
std::string friendlyToolError(const std::string& output, const std::string& fallback) {
  return friendlyToolMessage(SanitizedOutput::of(withoutAgentNotice(output)), fallback);
}

// Login output first loses terminal noise and echoed prompt lines, so only the tool's own words
// are judged.
std::string friendlyLoginError(const std::string& output) {
  const std::string clean = sanitizeTerminalOutput(output);
  std::string text;
  size_t start = 0;
  // The last flag ends the loop after the final line, whether or not the text ends in a line
  // break; empty output gives one empty line.
  while (start <= clean.size()) {
    size_t end = clean.find('\n', start);
    const bool last = end == std::string::npos;
    if (last) end = clean.size();
    const std::string line = clean.substr(start, end - start);
    if (!isPromptLine(line)) {
      if (!text.empty()) text += '\n';
      text += line;
    }
    if (last) break;
    start = end + 1;
  }
  trimTrailing(text, "\n\r ");
  // Only prompts or blank lines were printed, so there is no reason to match.
  if (text.empty())
    return "Не удалось завершить вход: компонент авторизации не сообщил причину. Перезапустите "
           "Zezaduv58 и попробуйте снова. Если ошибка повторится, отправьте журнал операций в "
           "поддержку.";
  SanitizedOutput out = SanitizedOutput::of(text);
  // The crash check sees the prompt-free text; crashMessage sanitizes it again on its own.
  if (isToolCrash(out)) return crashMessage(text);
  const std::string l = lowerAscii(text);
  if (containsAny(l, {"authentication redirect is missing location",
                      "apple returned no usable authentication response",
                      "empty or non-plist authentication response"}))
    return "Apple вернул неполный ответ, поэтому завершить вход не удалось. Попробуйте позже или "
           "через другую сеть. Эта ошибка не означает, что пароль неверный.";
  // Both "failuretype" and the number must appear somewhere in the text, not necessarily together.
  if ((has(l, "failuretype") && has(l, "5020")) ||
      containsAny(l, {"did you forget your password", "incorrect password", "bad login",
                      "invalid credentials", "check the account information you entered"}))
    return "Неверный Apple ID или пароль. Проверьте данные и попробуйте снова.";
  if ((has(l, "failuretype") && has(l, "5005")) ||
      containsAny(l, {"invalid verification code", "incorrect verification code"}))
    return "Неверный или просроченный код подтверждения. Начните вход заново и получите новый код.";
  if ((has(l, "too many") && has(l, "attempt")) || has(l, "account locked"))
    return "Apple временно ограничила попытки входа. Подождите немного и попробуйте снова.";
  // Apple's "Your account is disabled." (pkg/appstore/appstore_login.go).
  if (has(l, "account is disabled")) return translateAppleMessage("account is disabled");
  // Anything not login-specific goes through the general chain, with a sign-in fallback instead of
  // the caller's.
  return friendlyToolMessage(std::move(out), "Не удалось войти в Apple ID.");
}

// The phrase is searched in the raw output before any cleaning; otherwise the login rules apply
// unchanged.
std::string friendlyCodeError(const std::string& output) {
  // With a code, Apple's refusal reaches ipatool as an answer without a
  // token, which it words "something went wrong" (pkg/appstore
  // appstore_login.go).
  if (reFind(output, "something went wrong"))
    return "Неверный или просроченный код подтверждения. Начните вход заново и получите новый код.";
  return friendlyLoginError(output);
}
