/*
 * Implements the sign-in, session and account calls on Backend. Device sign-in keeps the server's
 * request id in pendingLoginId_ between loginStart and loginPoll, and the page receives neither
 * that id nor the token. An approved poll saves the token and records the account. me and
 * loginPoll fill accountId_ through rememberAccount, and accountId reads that value before it
 * calls me.
 */
#include "backend/backend.h"
#include "errors/app_error.h"
#include "platform/machine.h"

namespace {

// Allows at most 100 letters, digits, "_" or "-", so the id cannot add a path segment or a query
// to the URL it is placed in.
bool validOrderId(const std::string& id) {
  if (id.empty() || id.size() > 100) return false;
  for (const char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

JSON Backend::loginStart() {
  const JSON body = {{"device_id", store_.deviceId()},
                     {"device_name", computerName()},
                     {"platform", platformTag()}};
  JSON reply = request("auth/start", "POST", body, false);
  if (!reply.is_object() || !reply.contains("request_id") || !reply.contains("verification_url"))
    throw AppError("Сервер Zezaduv58 не начал вход. Попробуйте ещё раз.", "error");
  const JSON& id = reply["request_id"];
  // A non-string id is kept as its JSON text, so 42 is stored as "42".
  setPendingLoginId(id.is_string() ? id.get<std::string>() : id.dump());
  // The id stays on this side; the page polls without it.
  reply.erase("request_id");
  return reply;
}

JSON Backend::loginPoll() {
  const std::string id = pendingLoginId();
  // With no sign-in in progress, an expired answer is built locally, without a request.
  if (id.empty()) return {{"status", "expired"}, {"detail", "Начните вход заново."}};
  JSON reply = request("auth/poll", "POST", JSON{{"request_id", id}}, false);
  std::string status;
  if (reply.is_object())
    if (auto it = reply.find("status"); it != reply.end() && it->is_string())
      status = it->get<std::string>();
  if (status == "approved" && reply.contains("token") && reply["token"].is_string()) {
    saveToken(reply["token"].get<std::string>());
    rememberAccount(reply.value("user", JSON()));
    setPendingLoginId("");
    // Only status and user go back, so the token never reaches the page.
    return {{"status", "approved"}, {"user", reply.value("user", JSON())}};
  }
  // Any outcome other than pending ends this sign-in attempt.
  if (status != "pending") setPendingLoginId("");
  if (reply.is_object()) reply.erase("token");
  return reply;
}

void Backend::loginCancel() { setPendingLoginId(""); }

void Backend::logout() {
  if (hasToken()) {
    try {
      request("logout", "POST", std::nullopt, true);
    } catch (...) {
      // The local session goes regardless of the server's answer.
    }
  }
  {
    std::lock_guard lock(mutex_);
    token_.clear();
    accountId_.clear();
  }
  store_.clearToken();
}

JSON Backend::me() {
  // If the token changes while this call is in flight, the reply belongs to the old session and is
  // not recorded.
  const std::string asked = token();
  JSON reply = request("me", "GET", std::nullopt, true);
  // Only for the session that was asked about.
  if (token() == asked) rememberAccount(reply);
  return reply;
}

void Backend::rememberAccount(const JSON& user) {
  if (!user.is_object()) return;
  std::string id;
  // An integer id is kept as its text (17 becomes "17"); an id of any other type falls back to the
  // email.
  if (auto it = user.find("id"); it != user.end() && (it->is_string() || it->is_number_integer()))
    id = it->is_string() ? it->get<std::string>() : it->dump();
  else if (auto mail = user.find("email"); mail != user.end() && mail->is_string())
    id = mail->get<std::string>();
  if (id.empty()) return;
  std::lock_guard lock(mutex_);
  accountId_ = id;
}

std::string Backend::knownAccountId() const {
  std::lock_guard lock(mutex_);
  return accountId_;
}

std::string Backend::accountId() {
  const std::string known = knownAccountId();
  if (!known.empty()) return known;
  // Makes one me call; it throws on failure and may still leave the id empty.
  me();
  return knownAccountId();
}

JSON Backend::catalog() { return request("catalog/", "GET", std::nullopt, false); }

JSON Backend::announcement() { return request("announcement/", "GET", std::nullopt, false); }

JSON Backend::topUp(int quantity, const std::string& code) {
  return request("topup/", "POST", JSON{{"quantity", quantity}, {"code", code}}, true);
}

JSON Backend::redeemPromo(const std::string& code) {
  return request("promo/redeem/", "POST", JSON{{"code", code}}, true);
}

JSON Backend::orderStatus(const std::string& orderId) {
  if (!validOrderId(orderId)) throw AppError("Некорректный номер платежа.", "error");
  return request("order/" + orderId + "/status/", "GET", std::nullopt, true);
}
