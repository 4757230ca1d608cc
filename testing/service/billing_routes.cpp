// Install billing: reserve, complete, refund, failure reports, device installs.
#include "service.h"

namespace refsvc {

namespace {
// Same contract as the sign-in helper: only a present JSON string is returned, and anything else
// gives an empty string.
std::string str(const JSON& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}
}  // namespace

void Service::routeBilling() {
  // Everything runs under mu_, so the check for an existing operation id, the balance test and the
  // insert cannot interleave with another request.
  route("POST", "/api/desktop/consume/", [this](const Request& req, Response& res) {
    std::lock_guard lock(mu_);
    auto account = requireAccount(req, res);
    if (!account) return;
    JSON body = bodyObject(req);
    std::string op = str(body, "operation_id");
    // Operation ids must be 1 to 100 characters; an empty and an overlong id both get this same
    // 400.
    if (op.empty() || op.size() > 100) return replyDetail(res, 400, "Не указан номер операции.");
    Statement existing(db_.handle(),
                       "SELECT account_id, state FROM installs WHERE operation_id = ?");
    existing.bindAll(op);
    // The lookup spans all accounts, so an id already used by another account is refused with 409
    // rather than creating a second row.
    if (existing.step()) {
      // A repeated reservation with the same id changes nothing.
      if (existing.integer(0) != account->id)
        return replyDetail(res, 409, "Номер операции уже занят.");
      return replyJson(res, 200,
                       {{"operation_id", op},
                        {"status", existing.text(1)},
                        {"already_reserved", true},
                        {"price", seed_.prices.install},
                        {"balance", balanceOf(account->id)}});
    }
    // Compares the balance loaded by requireAccount with the price; with price 10 and balance 9
    // the reply is 402 carrying both figures.
    if (account->balance < seed_.prices.install)
      return replyDetail(res, 402,
                         "Недостаточно средств на балансе. Пополните баланс, чтобы установить "
                         "приложение.",
                         {{"balance", account->balance}, {"price", seed_.prices.install}});
    // The install row and its charge are placed in one transaction that is committed only after
    // both statements have run.
    Transaction tx(db_);
    db_.run(
        "INSERT INTO installs(operation_id, account_id, app_key, app_name, app_id, device_name, "
        "device_udid, platform, state, created_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?, 'reserved', ?)",
        op, account->id, str(body, "app_key"), str(body, "app_name"), str(body, "app_id"),
        str(body, "device_name"), str(body, "device_udid"), str(body, "platform"), now());
    // The charge is posted as the negative price under kind "install", keyed by the operation id;
    // settle later refers to it by the same kind and id.
    post(account->id, "install", op, -seed_.prices.install, "reserved");
    tx.commit();
    replyJson(res, 200,
              {{"operation_id", op},
               {"status", "reserved"},
               {"price", seed_.prices.install},
               {"balance", balanceOf(account->id)}});
  });

  // Settling is idempotent: a repeat of the same settlement answers 200 with
  // "already_settled"; the opposite settlement of a settled operation is 409.
  auto settleRoute = [this](const std::string& target) {
    // Each handler built here has target fixed to "completed" or "refunded"; the lookup also
    // filters on the caller's account, so another account's operation id gives 404.
    return [this, target](const Request& req, Response& res) {
      std::lock_guard lock(mu_);
      auto account = requireAccount(req, res);
      if (!account) return;
      JSON body = bodyObject(req);
      std::string op = str(body, "operation_id");
      if (op.empty()) return replyDetail(res, 400, "Не указан номер операции.");
      Statement st(db_.handle(),
                   "SELECT state FROM installs WHERE operation_id = ? AND account_id = ?");
      st.bindAll(op, account->id);
      if (!st.step()) return replyDetail(res, 404, "Операция не найдена.");
      std::string state = st.text(0);
      JSON reply{{"operation_id", op}, {"status", target}};
      if (state == target) {
        reply["already_settled"] = true;
        reply["balance"] = balanceOf(account->id);
        if (target == "completed") reply["show_developer_invite"] = false;
        reply["detail"] = target == "completed" ? "Установка уже подтверждена."
                                                : "Деньги за эту установку уже возвращены.";
        return replyJson(res, 200, reply);
      }
      // Reached only when the state is neither the target nor reserved, which means the opposite
      // settlement already happened; the reply carries the current state.
      if (state != "reserved") {
        return replyDetail(res, 409,
                           target == "refunded"
                               ? "Установка уже подтверждена — вернуть за неё деньги нельзя."
                               : "Деньги за эту установку уже возвращены — подтвердить её нельзя.",
                           {{"status", state}, {"balance", balanceOf(account->id)}});
      }
      // The state change and the settlement are committed together.
      Transaction tx(db_);
      if (target == "completed") {
        db_.run(
            "UPDATE installs SET state = 'completed', bundle_id = ?, settled_at = ? "
            "WHERE operation_id = ?",
            str(body, "bundle_id"), now(), op);
      } else {
        db_.run(
            "UPDATE installs SET state = 'refunded', refund_error = ?, settled_at = ? "
            "WHERE operation_id = ?",
            str(body, "error"), now(), op);
      }
      // settle receives the kind and operation id that post used at reservation time, with the
      // target as the outcome.
      settle("install", op, target);
      tx.commit();
      reply["already_settled"] = false;
      reply["balance"] = balanceOf(account->id);
      // The count runs after commit, so it includes this install: the flag is true only when this
      // is the account's sole completed install. A repeated completion, handled above, always
      // sends false.
      if (target == "completed") {
        // The developer invitation is offered after the first completed install.
        reply["show_developer_invite"] =
            db_.integer(
                   "SELECT COUNT(*) FROM installs WHERE account_id = ? AND state = 'completed'",
                   account->id)
                .value_or(0) == 1;
      }
      replyJson(res, 200, reply);
    };
  };
  route("POST", "/api/desktop/consume/complete/", settleRoute("completed"));
  route("POST", "/api/desktop/consume/refund/", settleRoute("refunded"));

  // Any JSON body is accepted and stored as its dump() text without validation, tied to the
  // account and time.
  route("POST", "/api/desktop/install/failed/", [this](const Request& req, Response& res) {
    std::lock_guard lock(mu_);
    auto account = requireAccount(req, res);
    if (!account) return;
    db_.run("INSERT INTO failure_reports(account_id, body, created_at) VALUES(?, ?, ?)",
            account->id, bodyObject(req).dump(), now());
    replyJson(res, 200, {{"ok", true}});
  });

  // Lists the distinct app keys completed on the device named by the udid query parameter. An
  // absent parameter is an empty string, which matches only rows with an empty device_udid. Empty
  // and "manual" keys are excluded, and the result is sorted.
  route("GET", "/api/desktop/installs/device", [this](const Request& req, Response& res) {
    std::lock_guard lock(mu_);
    auto account = requireAccount(req, res);
    if (!account) return;
    JSON keys = JSON::array();
    Statement st(db_.handle(),
                 "SELECT DISTINCT app_key FROM installs WHERE account_id = ? AND device_udid = ? "
                 "AND state = 'completed' AND app_key <> '' AND app_key <> 'manual' "
                 "ORDER BY app_key");
    st.bindAll(account->id, req.get_param_value("udid"));
    while (st.step()) keys.push_back(st.text(0));
    replyJson(res, 200, {{"keys", keys}});
  });
}

}  // namespace refsvc
