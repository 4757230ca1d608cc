// Device sign-in: start, poll, logout.
#include "digest.h"
#include "service.h"

namespace refsvc {

namespace {
// Account email that decideSignIn falls back to when the approver supplies none, so an empty email
// still approves into one fixed account.
constexpr const char* kDefaultEmail = "demo@zezaduv58.local";

// Returns body[key] only when the key is present and holds a JSON string; a missing key, a number
// or null all give an empty string, which callers store as-is or test as "not given".
std::string stringField(const JSON& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}
}  // namespace

// Short code shown both in the app and on the approval page.
std::string userCode(const std::string& requestId) {
  // Keeps at most the first six characters of the request id and uppercases ASCII a–z only; digits
  // pass through unchanged, and an id shorter than six gives a shorter code. For an id starting
  // "3fa9c0" the code is "3FA9C0".
  std::string code = requestId.substr(0, 6);
  for (char& c : code)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return code;
}

// Returns an empty string on success and a user-facing message otherwise, so callers treat any
// non-empty result as the refusal text to show.
std::string Service::decideSignIn(const std::string& requestId, const std::string& email,
                                  bool approve) {
  auto status = db_.text("SELECT status FROM sign_ins WHERE request_id = ?", requestId);
  if (!status) return "Запрос на вход не найден.";
  auto expires = db_.integer("SELECT expires_at FROM sign_ins WHERE request_id = ?", requestId);
  // Expiry is applied lazily: a pending row whose expires_at has passed is rewritten to expired at
  // this point, and a missing expires_at counts as 0, which makes the request already expired.
  if (*status == "pending" && now() >= expires.value_or(0)) {
    db_.run("UPDATE sign_ins SET status = 'expired' WHERE request_id = ?", requestId);
    status = "expired";
  }
  // Only pending requests can be decided, so a second approve or deny, or one after expiry,
  // returns this message and leaves the row unchanged.
  if (*status != "pending") return "Этот запрос на вход уже завершён или истёк.";
  if (!approve) {
    db_.run("UPDATE sign_ins SET status = 'denied' WHERE request_id = ?", requestId);
    return "";
  }
  std::string who = email.empty() ? kDefaultEmail : email;
  // The resolved account id is stored on the row, and the next poll issues its token from that id.
  int64_t account = accountForEmail(who);
  db_.run("UPDATE sign_ins SET status = 'approved', account_id = ? WHERE request_id = ?", account,
          requestId);
  return "";
}

void Service::routeAuth() {
  route("POST", "/api/desktop/auth/start", [this](const Request& req, Response& res) {
    JSON body = bodyObject(req);
    // The same id is the poll key, the source of the user code and part of the approval URL.
    std::string requestId = randomHex(16);
    std::lock_guard lock(mu_);
    db_.run(
        "INSERT INTO sign_ins(request_id, device_id, device_name, platform, x_platform, "
        "created_at, expires_at, status) VALUES(?, ?, ?, ?, ?, ?, ?, 'pending')",
        requestId, stringField(body, "device_id"), stringField(body, "device_name"),
        stringField(body, "platform"), req.get_header_value("X-Platform"), now(),
        now() + seed_.signInTtlSeconds);
    replyJson(res, 200,
              {{"request_id", requestId},
               {"verification_url", baseUrl_ + "device/approve?request_id=" + requestId},
               {"user_code", userCode(requestId)},
               {"expires_in", seed_.signInTtlSeconds},
               {"interval", 2}});
  });

  route("POST", "/api/desktop/auth/poll", [this](const Request& req, Response& res) {
    std::string requestId = stringField(bodyObject(req), "request_id");
    // A missing or non-string request_id is a 400, unlike an unknown id, which is a 410 below.
    if (requestId.empty()) return replyDetail(res, 400, "Не указан запрос на вход.");
    std::lock_guard lock(mu_);
    Statement st(db_.handle(),
                 "SELECT status, expires_at, account_id FROM sign_ins WHERE request_id = ?");
    st.bindAll(requestId);
    // An unknown id answers 410 with status "expired", the same shape as a timed-out request, so
    // the client restarts sign-in in both cases.
    if (!st.step())
      return replyDetail(res, 410, "Запрос на вход не найден. Начните вход заново.",
                         {{"status", "expired"}});
    std::string status = st.text(0);
    int64_t expiresAt = st.integer(1), accountId = st.integer(2);
    // Same lazy expiry rule as in decideSignIn: the stored status changes only when someone looks
    // at it.
    if (status == "pending" && now() >= expiresAt) {
      db_.run("UPDATE sign_ins SET status = 'expired' WHERE request_id = ?", requestId);
      status = "expired";
    }
    if (status == "pending") return replyJson(res, 200, {{"status", "pending"}});
    if (status == "denied")
      return replyDetail(res, 200, "Вход отклонён. Начните вход заново.", {{"status", "denied"}});
    if (status == "approved") {
      // The token is handed out once; later polls of this request are expired.
      std::string token = issueToken(accountId);
      // The new token is saved on the row together with the consumed state, so the next poll of
      // this id lands in the consumed branch.
      db_.run("UPDATE sign_ins SET status = 'consumed', token = ? WHERE request_id = ?", token,
              requestId);
      auto account = accountById(accountId);
      return replyJson(res, 200,
                       {{"status", "approved"}, {"token", token}, {"user", userJson(*account)}});
    }
    if (status == "consumed")
      return replyDetail(res, 410, "Этот запрос на вход уже использован. Начните вход заново.",
                         {{"status", "expired"}});
    // Every remaining status, including expired, falls through to this 410.
    replyDetail(res, 410, "Время на подтверждение входа истекло. Начните вход заново.",
                {{"status", "expired"}});
  });

  route("POST", "/api/desktop/logout", [this](const Request& req, Response& res) {
    std::lock_guard lock(mu_);
    if (!requireAccount(req, res)) return;
    // requireAccount has already accepted this header; the value revoked is the header with its
    // first six characters removed, matched exactly against tokens.token.
    std::string token = req.get_header_value("Authorization").substr(6);
    // Revocation sets a flag and keeps the row; the reply is the same whether or not a row
    // changed.
    db_.run("UPDATE tokens SET revoked = 1 WHERE token = ?", token);
    replyJson(res, 200, {{"ok", true}});
  });
}

}  // namespace refsvc
