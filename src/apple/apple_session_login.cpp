/*
 * Runs the Apple ID sign-in through ipatool's "auth login" and confirms it afterwards. login()
 * admits one sign-in at a time through busy_, records the generation at start so cancel() can end
 * it, and streams redacted output lines. When ipatool asks for a code, the email and password are
 * kept in pending_, and submitCode() reruns login() with the code. After a successful run,
 * confirmLogin() polls info() with growing pauses until the saved session opens.
 */
#include <regex>

#include "apple/apple_session.h"
#include "apple/tool_json.h"
#include "apple/toolchain.h"
#include "errors/tool_messages.h"
#include "errors/tool_output.h"
#include "model/log_redaction.h"
#include "platform/line_splitter.h"

namespace {

// One login run may take six minutes; confirmation makes up to eight info() attempts.
constexpr int32_t kLoginTimeoutMs = 360000;
constexpr int kConfirmAttempts = 8;

JSON errorResult(const std::string& message) { return {{"status", "error"}, {"message", message}}; }

JSON cancelledResult() { return {{"status", "cancelled"}}; }

// Failures to start the tool get one message that points at the usual
// culprits, whatever the system said.
std::string startFailureText(const std::string& message) {
  // A spawn error with ENOENT, EACCES or EPERM, or the text login() throws on startFailed, gets
  // the repair hint; any other message is shown unchanged.
  if (reFind(message, "spawn .* (ENOENT|EACCES|EPERM)") ||
      message.find("не удалось запустить") != std::string::npos)
    return "Не удалось запустить компонент входа в Apple ID. Если компонент удалён или "
           "повреждён, повторите вход: Zezaduv58 попробует восстановить его из приложения.";
  return message;
}

bool loginSucceeded(const ProcResult& r) {
  // A zero exit is not enough: ipatool must also print a JSON line with success true, and the
  // "could not save account" text fails the sign-in regardless.
  if (r.exitCode != 0 || reFind(r.output, "could not save account")) return false;
  for (const JSON& obj : jsonLines(r.output)) {
    auto it = obj.find("success");
    if (it != obj.end() && it->is_boolean() && it->get<bool>()) return true;
  }
  return false;
}

}  // namespace

JSON AppleSession::login(const std::string& email, const std::string& password,
                         const std::string& code, const LineCallback& onLine) {
  bool expected = false;
  // compare_exchange lets only one caller set busy_; a concurrent login returns an error instead
  // of waiting.
  if (!busy_.compare_exchange_strong(expected, true))
    return errorResult("Дождитесь завершения предыдущего входа.");
  // The guard clears busy_ on every return and on exceptions, so the code step can start once the
  // 2fa answer is returned.
  struct BusyReset {
    std::atomic<bool>& busy;
    ~BusyReset() { busy = false; }
  } busyReset{busy_};
  const int32_t started = generation_;

  try {
    toolchain_.repairConfiguration();
    JSON credentials = {{"password", password}};
    if (!code.empty()) credentials["auth-code"] = code;
    // Only the first step of a sign-in may replace unreadable saved data.
    ProcOptions o = options(credentials, code.empty());
    o.timeoutMs = kLoginTimeoutMs;
    auto flag = std::make_shared<std::atomic<bool>>(false);
    {
      std::lock_guard lock(mutex_);
      cancelFlag_ = flag;
    }
    // A cancel that came before the flag existed still stops this run.
    if (generation_ != started) *flag = true;
    o.cancel = flag;
    if (onLine) {
      auto splitter = std::make_shared<LineSplitter>();
      // The shared splitter carries partial lines over between chunks, so onLine receives only
      // complete, redacted lines without debug output.
      o.onOutput = [splitter, onLine](std::string_view chunk) {
        const std::string lines = withoutDebugLines(splitter->feed(chunk));
        if (!lines.empty()) onLine(redactText(lines));
      };
    }

    const ProcResult r = run({"auth", "login", "--email", email, "--format", "json"}, o);
    // A changed generation means cancel() ran during the run, even if the process itself finished
    // normally.
    if (generation_ != started || r.cancelled) return cancelledResult();
    if (r.startFailed) throw std::runtime_error("не удалось запустить ipatool: " + r.error);
    if (r.timedOut) return errorResult("App Store не ответил вовремя. Повторите вход позже.");
    // Any of these texts means Apple wants a code; the password stays in pending_ until
    // submitCode, cancel or another outcome clears it.
    if (reFind(r.output,
               "two-factor auth code required|2fa code is required|auth code is required")) {
      std::lock_guard lock(mutex_);
      pending_ = std::make_unique<Pending>(Pending{email, password});
      return {{"status", "2fa"}};
    }
    {
      std::lock_guard lock(mutex_);
      // Any other outcome ends a pending code step, so submitCode after a failed code asks to
      // start over.
      pending_.reset();
    }
    // Without a code the login error text is used, and with one the code error text;
    // appleUnreachable carries isAppleUnreachableError's verdict on the output.
    if (!loginSucceeded(r))
      return {
          {"status", "error"},
          {"message", code.empty() ? friendlyLoginError(r.output) : friendlyCodeError(r.output)},
          {"appleUnreachable", isAppleUnreachableError(r.output)}};
    return confirmLogin(email, r.output, started, onLine);
  } catch (const std::exception& e) {
    std::lock_guard lock(mutex_);
    pending_.reset();
    // Exceptions from repair, from options(), or from the start-failure throw all end here with
    // the pending sign-in dropped.
    return errorResult(startFailureText(e.what()));
  }
}

JSON AppleSession::confirmLogin(const std::string& email, const std::string& loginOutput,
                                int32_t started, const LineCallback& onLine) {
  std::string lastDiagnostic;
  JSON result;
  bool authenticated = false;
  for (int attempt = 1; attempt <= kConfirmAttempts; ++attempt) {
    // Pauses grow by 200 ms per attempt: 600 ms before the second, 1800 ms before the eighth, and
    // 8.4 s in all.
    if (attempt > 1) sleepMs(400 + 200 * (attempt - 1));
    if (generation_ != started) return cancelledResult();
    result = info();
    if (result.value("authenticated", false)) {
      authenticated = true;
      break;
    }
    // Only the output of the last failed attempt is kept for the diagnostic line.
    lastDiagnostic = redactText(jstr(result.value("output", JSON())));
  }
  if (generation_ != started) return cancelledResult();
  if (authenticated) {
    const std::string saved = jstr(result.value("email", JSON()));
    // The email ipatool saved takes precedence over the typed one, which is used only when info
    // reports none.
    return {{"status", "ok"}, {"email", saved.empty() ? email : saved}};
  }
  // Even when info never opened the session, an account printed by the login run still counts as
  // success.
  if (const JSON account = savedAccount(loginOutput); account.is_object())
    return {{"status", "ok"}, {"email", jstr(account.value("email", JSON()))}};
  if (onLine && !lastDiagnostic.empty()) onLine("ipatool auth info: " + lastDiagnostic);
  return errorResult(
      "Apple подтвердил вход, но Zezaduv58 не смог сразу открыть сохранённую сессию. Нажмите "
      "«Войти» ещё раз — повторный вход обычно проходит сразу.");
}

JSON AppleSession::submitCode(const std::string& code, const LineCallback& onLine) {
  Pending pending;
  {
    std::lock_guard lock(mutex_);
    // The entry is copied under the lock because login() resets pending_ while it runs.
    if (!pending_) return errorResult("Начните вход заново.");
    pending = *pending_;
  }
  return login(pending.email, pending.password, code, onLine);
}
