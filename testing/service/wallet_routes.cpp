// Profile, catalog, announcement and the wallet: top-up orders and promo codes.
#include "digest.h"
#include "service.h"

namespace refsvc {

namespace {
std::string upperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string trimmed(const std::string& text) {
  size_t b = text.find_first_not_of(" \t\r\n"), e = text.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
}
}  // namespace

// Looks up the order and credits its account at most once. It returns an empty string when the
// order is paid now or was already paid, and a message only when no order has that id.
std::string Service::payOrder(const std::string& orderId) {
  Statement st(db_.handle(), "SELECT account_id, amount, status FROM orders WHERE id = ?");
  st.bindAll(orderId);
  // The caller gets this text instead of an empty string, so a non-empty result means nothing was
  // changed.
  if (!st.step()) return "Платёж не найден.";
  // A repeated payment for an order already marked paid returns success without posting a second
  // credit.
  if (st.text(2) == "paid") return "";
  // The status update and the credit are made in one transaction, so the order cannot end up paid
  // without its credit or credited twice.
  Transaction tx(db_);
  db_.run("UPDATE orders SET status = 'paid', paid_at = ? WHERE id = ?", now(), orderId);
  // The credit uses the account and amount read above, kind "topup", with the order id as its
  // reference.
  post(st.integer(0), "topup", orderId, st.integer(1), "credited");
  tx.commit();
  return "";
}

void Service::routeWallet() {
  // Every route that needs an account takes mu_ first and stops once requireAccount returns
  // nothing, as it has then filled in the reply itself.
  route("GET", "/api/desktop/me", [this](const Request& req, Response& res) {
    std::lock_guard lock(mu_);
    auto account = requireAccount(req, res);
    if (!account) return;
    replyJson(res, 200, userJson(*account));
  });

  route("GET", "/api/desktop/catalog/", [this](const Request&, Response& res) {
    JSON items = JSON::array();
    // Each entry is copied, so adding the icon leaves seed_.catalog unchanged; only object entries
    // with a string "key" get an icon URL.
    for (JSON entry : seed_.catalog) {
      if (entry.is_object() && entry.contains("key") && entry["key"].is_string())
        entry["icon"] = baseUrl_ + "static/icons/" + entry["key"].get<std::string>() + ".svg";
      items.push_back(entry);
    }
    replyJson(res, 200, {{"items", items}, {"price", seed_.prices.install}});
  });

  route("GET", "/api/desktop/announcement/", [this](const Request&, Response& res) {
    replyJson(res, 200, {{"announcement", seed_.announcement}});
  });

  route("POST", "/api/desktop/topup/", [this](const Request& req, Response& res) {
    std::lock_guard lock(mu_);
    auto account = requireAccount(req, res);
    if (!account) return;
    JSON body = bodyObject(req);
    auto q = body.find("quantity");
    // Only a JSON integer from 1 to 1000 is accepted; a float, a string or a missing field gets
    // the same 400.
    if (q == body.end() || !q->is_number_integer() || q->get<int64_t>() < 1 ||
        q->get<int64_t>() > 1000)
      return replyDetail(res, 400, "Укажите количество от 1 до 1000.");
    // Codes are trimmed and upper-cased before lookup, so " spring\n" is looked up as "SPRING"; a
    // missing or non-string code becomes empty.
    std::string code = body.contains("code") && body["code"].is_string()
                           ? upperAscii(trimmed(body["code"].get<std::string>()))
                           : std::string();
    // An empty code means no promo and skips the check; a non-empty one must exist, but it is only
    // stored on the order here and is not redeemed.
    if (!code.empty() && !db_.integer("SELECT 1 FROM promo_codes WHERE code = ?", code))
      return replyDetail(res, 400, "Промокод не найден.");
    int64_t quantity = q->get<int64_t>();
    // For example, quantity 3 at a unit price of 100 gives an amount of 300.
    int64_t amount = quantity * seed_.prices.topupUnit;
    std::string orderId = "ord_" + randomHex(8);
    db_.run(
        "INSERT INTO orders(id, account_id, quantity, amount, code, status, created_at) "
        "VALUES(?, ?, ?, ?, ?, 'pending', ?)",
        orderId, account->id, quantity, amount, code, now());
    replyJson(res, 200,
              {{"order_id", orderId},
               {"status", "pending"},
               {"quantity", quantity},
               {"amount", amount},
               {"payment_url", baseUrl_ + "pay/" + orderId}});
  });

  // The id in the path is limited to 1–100 letters, digits, "_" and "-" before the handler runs.
  route("GET", R"(/api/desktop/order/([A-Za-z0-9_-]{1,100})/status/)",
        [this](const Request& req, Response& res) {
          std::lock_guard lock(mu_);
          auto account = requireAccount(req, res);
          if (!account) return;
          // Filtering on account_id as well makes another account's order answer 404, just like an
          // unknown id.
          Statement st(
              db_.handle(),
              "SELECT status, amount, quantity FROM orders WHERE id = ? AND account_id = ?");
          st.bindAll(req.matches[1].str(), account->id);
          if (!st.step()) return replyDetail(res, 404, "Платёж не найден.");
          replyJson(res, 200,
                    {{"order_id", req.matches[1].str()},
                     {"status", st.text(0)},
                     {"amount", st.integer(1)},
                     {"quantity", st.integer(2)},
                     {"balance", balanceOf(account->id)}});
        });

  route("POST", "/api/desktop/promo/redeem/", [this](const Request& req, Response& res) {
    std::lock_guard lock(mu_);
    auto account = requireAccount(req, res);
    if (!account) return;
    JSON body = bodyObject(req);
    std::string code = body.contains("code") && body["code"].is_string()
                           ? upperAscii(trimmed(body["code"].get<std::string>()))
                           : std::string();
    if (code.empty()) return replyDetail(res, 400, "Введите промокод.");
    // The code's credit amount; having no row means the code does not exist.
    auto amount = db_.integer("SELECT amount FROM promo_codes WHERE code = ?", code);
    if (!amount) return replyDetail(res, 400, "Промокод не найден.");
    // Each account may use a code once; other accounts can still use the same code.
    if (db_.integer("SELECT 1 FROM promo_uses WHERE code = ? AND account_id = ?", code,
                    account->id))
      return replyDetail(res, 400, "Этот промокод уже использован.");
    // Recording the use and posting the credit commit together, so a failed credit leaves no use
    // on record.
    Transaction tx(db_);
    db_.run("INSERT INTO promo_uses(code, account_id, created_at) VALUES(?, ?, ?)", code,
            account->id, now());
    // The reference joins code and account id, e.g. "SPRING:42", one per use.
    post(account->id, "promo", code + ":" + std::to_string(account->id), *amount, "credited");
    tx.commit();
    replyJson(res, 200,
              {{"ok", true},
               {"amount", *amount},
               {"balance", balanceOf(account->id)},
               {"detail", "Промокод активирован: +" + std::to_string(*amount) + " ₽."}});
  });
}

}  // namespace refsvc
