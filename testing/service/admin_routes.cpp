// Loopback-only paths for tests: faults, ledger, recorded calls, the clock,
// sign-in shortcuts and direct credits.
#include "digest.h"
#include "service.h"

namespace refsvc {

namespace {
// Used when neither the body nor the query names an email.
constexpr const char* kDefaultEmail = "demo@zezaduv58.local";

// Stored text that parses as JSON comes back structured. Anything else, for example the text not
// json, comes back as a JSON string instead of failing.
JSON parsedOrText(const std::string& text) {
  JSON j = JSON::parse(text, nullptr, false);
  return j.is_discarded() ? JSON(text) : j;
}

// A string "email" in the body wins, then the email query parameter, then the default. A
// non-string body email is ignored.
std::string emailOf(const JSON& body, const Request& req) {
  if (body.contains("email") && body["email"].is_string()) return body["email"].get<std::string>();
  std::string q = req.get_param_value("email");
  return q.empty() ? kDefaultEmail : q;
}

}  // namespace

void Service::routeAdmin() {
  route("GET", "/admin/health", [](const Request&, Response& res) {
    replyJson(res, 200, {{"ok", true}});
  });

  // Parsing runs with exceptions off, so a malformed body reaches fromJson as a discarded value.
  // An invalid_argument from fromJson or arm becomes a 400 with its message. On success, the reply
  // lists every armed fault.
  route("POST", "/admin/faults", [this](const Request& req, Response& res) {
    try {
      faults_.arm(Fault::fromJson(JSON::parse(req.body, nullptr, false)));
    } catch (const std::invalid_argument& e) {
      return replyDetail(res, 400, e.what());
    }
    replyJson(res, 200, {{"faults", faults_.list()}});
  });
  route("GET", "/admin/faults", [this](const Request&, Response& res) {
    replyJson(res, 200, {{"faults", faults_.list()}});
  });
  route("DELETE", "/admin/faults", [this](const Request&, Response& res) {
    faults_.clear();
    // Replies with an empty array directly instead of asking faults_ again.
    replyJson(res, 200, {{"faults", JSON::array()}});
  });

  // Passes an empty body, so the email comes from the query or the default. Installs are listed
  // oldest first, and rowid breaks ties between rows with the same created_at.
  route("GET", "/admin/ledger", [this](const Request& req, Response& res) {
    std::lock_guard lock(mu_);
    auto id = db_.integer("SELECT id FROM accounts WHERE email = ?", emailOf({}, req));
    if (!id) return replyDetail(res, 404, "Аккаунт не найден.");
    JSON ledger = ledgerJson(*id);
    JSON installs = JSON::array();
    Statement st(db_.handle(),
                 "SELECT operation_id, state, app_key, app_name, app_id, device_name, device_udid, "
                 "platform, bundle_id, refund_error FROM installs WHERE account_id = ? ORDER BY "
                 "created_at, rowid");
    st.bindAll(*id);
    while (st.step())
      installs.push_back({{"operation_id", st.text(0)},
                          {"state", st.text(1)},
                          {"app_key", st.text(2)},
                          {"app_name", st.text(3)},
                          {"app_id", st.text(4)},
                          {"device_name", st.text(5)},
                          {"device_udid", st.text(6)},
                          {"platform", st.text(7)},
                          {"bundle_id", st.text(8)},
                          {"refund_error", st.text(9)}});
    ledger["installs"] = installs;
    replyJson(res, 200, ledger);
  });

  route("GET", "/admin/calls", [this](const Request& req, Response& res) {
    // Every row is read and filtered here with globMatch against the path column. The default "*"
    // is passed to globMatch as the pattern when no path parameter is given.
    std::string pattern = req.has_param("path") ? req.get_param_value("path") : "*";
    std::lock_guard lock(mu_);
    JSON calls = JSON::array();
    Statement st(db_.handle(),
                 "SELECT id, at, method, path, query, x_platform, account, status, headers, body "
                 "FROM calls ORDER BY id");
    while (st.step()) {
      if (!globMatch(pattern, st.text(3))) continue;
      calls.push_back({{"id", st.integer(0)},
                       {"at", st.integer(1)},
                       {"method", st.text(2)},
                       {"path", st.text(3)},
                       {"query", st.text(4)},
                       {"x_platform", st.text(5)},
                       {"account", st.text(6)},
                       {"status", st.integer(7)},
                       {"headers", parsedOrText(st.text(8))},
                       {"body", st.text(9).empty() ? JSON() : parsedOrText(st.text(9))}});
    }
    replyJson(res, 200, {{"calls", calls}});
  });

  route("GET", "/admin/sign-ins", [this](const Request&, Response& res) {
    std::lock_guard lock(mu_);
    JSON out = JSON::array();
    Statement st(db_.handle(),
                 "SELECT request_id, device_id, device_name, platform, x_platform, status, "
                 "expires_at FROM sign_ins ORDER BY created_at, rowid");
    while (st.step())
      out.push_back({{"request_id", st.text(0)},
                     {"device_id", st.text(1)},
                     {"device_name", st.text(2)},
                     {"platform", st.text(3)},
                     {"x_platform", st.text(4)},
                     {"status", st.text(5)},
                     {"expires_at", st.integer(6)}});
    replyJson(res, 200, {{"sign_ins", out}});
  });

  route("GET", "/admin/reports", [this](const Request&, Response& res) {
    std::lock_guard lock(mu_);
    JSON out = JSON::array();
    // The inner join drops reports whose account row is gone.
    Statement st(db_.handle(),
                 "SELECT a.email, r.body FROM failure_reports r JOIN accounts a "
                 "ON a.id = r.account_id ORDER BY r.id");
    while (st.step())
      out.push_back({{"account", st.text(0)}, {"report", parsedOrText(st.text(1))}});
    replyJson(res, 200, {{"reports", out}});
  });

  route("POST", "/admin/clock", [this](const Request& req, Response& res) {
    JSON body = bodyObject(req);
    // Offsets add up across calls, and a missing advance_seconds adds 0, so POST {} just reports
    // the current offset. The counter is atomic and needs no mu_.
    clockOffset_ += body.value("advance_seconds", int64_t{0});
    replyJson(res, 200, {{"offset", clockOffset_.load()}});
  });

  route("POST", "/admin/sign-in/approve", [this](const Request& req, Response& res) {
    JSON body = bodyObject(req);
    std::lock_guard lock(mu_);
    // approve defaults to true. A non-empty reason from decideSignIn means the request cannot be
    // decided, and the route answers 410.
    std::string reason =
        decideSignIn(body.value("request_id", ""), emailOf(body, req), body.value("approve", true));
    if (!reason.empty()) return replyDetail(res, 410, reason);
    replyJson(res, 200, {{"ok", true}});
  });

  route("POST", "/admin/sign-in/expire", [this](const Request& req, Response& res) {
    JSON body = bodyObject(req);
    std::lock_guard lock(mu_);
    // now() - 1 makes the request already expired. ok is true only when exactly one row changed,
    // so an unknown request_id gives false.
    db_.run("UPDATE sign_ins SET expires_at = ? WHERE request_id = ?", now() - 1,
            body.value("request_id", ""));
    replyJson(res, 200, {{"ok", db_.changes() == 1}});
  });

  route("POST", "/admin/token", [this](const Request& req, Response& res) {
    JSON body = bodyObject(req);
    std::lock_guard lock(mu_);
    // The account comes from accountForEmail, and the reply carries a fresh token with that
    // account's user record.
    int64_t id = accountForEmail(emailOf(body, req));
    std::string token = issueToken(id);
    replyJson(res, 200, {{"token", token}, {"user", userJson(*accountById(id))}});
  });

  route("POST", "/admin/credit", [this](const Request& req, Response& res) {
    JSON body = bodyObject(req);
    int64_t amount = body.value("amount", int64_t{0});
    std::lock_guard lock(mu_);
    int64_t id = accountForEmail(emailOf(body, req));
    // The posting is committed before the balance is read, so the reply includes the credit. A
    // missing amount posts 0.
    Transaction tx(db_);
    post(id, "admin", newUuid(), amount, "credited");
    tx.commit();
    replyJson(res, 200, {{"balance", balanceOf(id)}});
  });

  // Only order ids of 1 to 100 letters, digits, "_" or "-" match this route. A non-empty reason
  // from payOrder becomes a 404.
  route("POST", R"(/admin/pay/([A-Za-z0-9_-]{1,100}))", [this](const Request& req, Response& res) {
    std::lock_guard lock(mu_);
    std::string reason = payOrder(req.matches[1].str());
    if (!reason.empty()) return replyDetail(res, 404, reason);
    replyJson(res, 200, {{"ok", true}});
  });
}

}  // namespace refsvc
