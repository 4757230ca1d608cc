/*
 * Drives the Apple ID sign-in state kept in the Model's shared state. appleLogin and submitCode
 * check their input, mark the model busy and pass the session's JSON result to handleLogin.
 * handleLogin maps the status ("ok", "2fa", "cancelled" or anything else) to state flags and a
 * message. A "2fa" answer keeps isBusy true, so the code prompt stays up until submitCode or
 * cancelLogin. appleLogout revokes the session and clears the account and any downloaded package.
 */
#include "apple/toolchain.h"
#include "model/model.h"
#include "platform/trim_space.h"

namespace {

// Exactly six ASCII digits. Outer spaces are already gone after trimSpace, but "12 345" fails.
bool sixDigits(const std::string& s) {
  if (s.size() != 6) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The activity written when a login ends with no message to show.
const JSON kIdleActivity = {{"kind", "idle"}, {"message", ""}};

}  // namespace

void Model::appleLogin(const std::string& email, const std::string& password) {
  const std::string trimmed = trimSpace(email);
  if (trimmed.empty() || password.empty()) {
    failure("Введите Apple ID и пароль.");
    return;
  }
  // This comes after the input checks, so empty fields still get a reply. When tools are not ready
  // or the model is busy, the request is dropped without a message.
  if (!stateBool("toolsReady") || stateBool("isBusy")) return;
  set({{"isBusy", true},
       {"needsTwoFactorCode", false},
       {"isSubmittingTwoFactorCode", false},
       {"accountEmail", trimmed},
       {"appleUnreachable", false}});
  working("Входим в Apple ID…");
  // The repair note is logged only when it is not empty.
  if (const std::string repaired = toolchain.repairConfiguration(); !repaired.empty())
    log(repaired);
  log("Zezaduv58: входим в Apple ID…");
  log("Zezaduv58: первый вход может занять несколько минут — идёт подготовка подписи App Store.");
  handleLogin(session.login(trimmed, password, "", [this](const std::string& s) { log(s); }));
}

void Model::submitCode(const std::string& code) {
  const std::string trimmed = trimSpace(code);
  if (!sixDigits(trimmed)) {
    failure("Введите шестизначный код подтверждения.");
    return;
  }
  working("Проверяем код…");
  set({{"isSubmittingTwoFactorCode", true}});
  handleLogin(session.submitCode(trimmed, [this](const std::string& s) { log(s); }));
}

void Model::handleLogin(const JSON& result) {
  std::string status;
  if (auto it = result.find("status"); it != result.end() && it->is_string())
    status = it->get<std::string>();
  if (status == "ok") {
    std::string email;
    if (auto it = result.find("email"); it != result.end() && it->is_string())
      email = it->get<std::string>();
    // When the session reports no email, the address typed at login is kept.
    if (email.empty()) email = stateString("accountEmail");
    set({{"isBusy", false},
         {"isAuthenticated", true},
         {"needsTwoFactorCode", false},
         {"isSubmittingTwoFactorCode", false},
         {"step", "application"},
         {"accountEmail", email},
         {"appleUnreachable", false}});
    success("Apple ID подключён. Можно скачать приложение.");
  } else if (status == "2fa") {
    set({{"isBusy", true}, {"needsTwoFactorCode", true}, {"isSubmittingTwoFactorCode", false}});
    working("Введите код с доверенного устройства Apple.");
  } else if (status == "cancelled") {
    set({{"isBusy", false},
         {"needsTwoFactorCode", false},
         {"isSubmittingTwoFactorCode", false},
         {"activity", kIdleActivity}});
  } else {
    // Any other status, including a missing one, counts as a failure. appleUnreachable is taken
    // only when the result holds it as a boolean.
    bool unreachable = false;
    if (auto it = result.find("appleUnreachable"); it != result.end() && it->is_boolean())
      unreachable = it->get<bool>();
    std::string message;
    if (auto it = result.find("message"); it != result.end() && it->is_string())
      message = it->get<std::string>();
    set({{"isBusy", false},
         {"needsTwoFactorCode", false},
         {"isSubmittingTwoFactorCode", false},
         {"appleUnreachable", unreachable}});
    failure(message.empty() ? "Не удалось войти в Apple ID." : message);
  }
}

void Model::cancelLogin() {
  session.cancel();
  set({{"isBusy", false},
       {"needsTwoFactorCode", false},
       {"isSubmittingTwoFactorCode", false},
       {"activity", kIdleActivity}});
}

void Model::appleLogout() {
  if (!stateBool("toolsReady") || stateBool("isBusy")) return;
  set({{"isBusy", true}});
  // If revoke throws, the signed-in state stays as it was and only isBusy is cleared.
  try {
    session.revoke();
  } catch (const std::exception& e) {
    set({{"isBusy", false}});
    failure(e.what());
    return;
  }
  set({{"isBusy", false},
       {"isAuthenticated", false},
       {"accountEmail", ""},
       {"downloadedIPA", nullptr},
       {"downloadedIPAInfo", nullptr},
       {"step", "account"}});
  success("Сессия Apple ID удалена с этого компьютера.");
}
