// Accounts, tokens and the money ledger. Callers hold mu_.
#include "digest.h"
#include "service.h"

namespace refsvc {

std::optional<Account> Service::accountById(int64_t id) {
  // Fields are filled in the order the SELECT lists its columns. No row gives nullopt.
  Statement st(db_.handle(), "SELECT id, email, name, balance FROM accounts WHERE id = ?");
  st.bindAll(id);
  if (!st.step()) return std::nullopt;
  return Account{st.integer(0), st.text(1), st.text(2), st.integer(3)};
}

std::optional<Account> Service::accountByToken(const Request& req) {
  std::string header = req.get_header_value("Authorization");
  const std::string scheme = "Token ";
  // The header must begin with exactly "Token " (case-sensitive). The rest is the token, and
  // revoked tokens are ignored. For example, "Token abc" looks up "abc".
  if (header.rfind(scheme, 0) != 0) return std::nullopt;
  auto id = db_.integer("SELECT account_id FROM tokens WHERE token = ? AND revoked = 0",
                        header.substr(scheme.size()));
  if (!id) return std::nullopt;
  return accountById(*id);
}

std::optional<Account> Service::requireAccount(const Request& req, Response& res) {
  auto account = accountByToken(req);
  if (!account) {
    // The message depends only on whether an Authorization header was sent, so a header with the
    // wrong scheme counts as an invalid token. The 401 is already written, so callers just return
    // when the result is empty.
    bool sent = req.has_header("Authorization");
    replyDetail(
        res, 401,
        sent ? "Недействительный токен. Войдите снова." : "Учётные данные не были предоставлены.");
  }
  return account;
}

int64_t Service::accountForEmail(const std::string& email) {
  // Finds or creates the account. The name is the part before '@'. With no '@', find gives npos
  // and substr keeps the whole email.
  if (auto id = db_.integer("SELECT id FROM accounts WHERE email = ?", email)) return *id;
  db_.run(
      "INSERT INTO accounts(email, name, balance, seed_balance, created_at) "
      "VALUES(?, ?, 0, 0, ?)",
      email, email.substr(0, email.find('@')), now());
  // The insert throws if it fails, so a row exists here and the dereference holds.
  return *db_.integer("SELECT id FROM accounts WHERE email = ?", email);
}

int64_t Service::balanceOf(int64_t account) {
  return db_.integer("SELECT balance FROM accounts WHERE id = ?", account).value_or(0);
}

void Service::post(int64_t account, const std::string& kind, const std::string& ref, int64_t amount,
                   const std::string& state) {
  // The balance moves by amount immediately, whatever the state, so a pending entry already counts
  // in the balance.
  db_.run(
      "INSERT INTO ledger(account_id, kind, ref, amount, state, created_at) "
      "VALUES(?, ?, ?, ?, ?, ?)",
      account, kind, ref, amount, state, now());
  db_.run("UPDATE accounts SET balance = balance + ? WHERE id = ?", amount, account);
}

void Service::settle(const std::string& kind, const std::string& ref, const std::string& state) {
  Statement st(db_.handle(),
               "SELECT account_id, amount, state FROM ledger WHERE kind = ? AND ref = ?");
  st.bindAll(kind, ref);
  // Only the first row for (kind, ref) is examined, and a missing row is a silent no-op.
  if (!st.step()) return;
  int64_t account = st.integer(0), amount = st.integer(1);
  std::string current = st.text(2);
  // Repeating the current state or settling an entry that is already refunded does nothing, so a
  // refund reverses the balance at most once.
  if (current == state || current == "refunded") return;
  db_.run("UPDATE ledger SET state = ?, settled_at = ? WHERE kind = ? AND ref = ?", state, now(),
          kind, ref);
  if (state == "refunded")
    db_.run("UPDATE accounts SET balance = balance - ? WHERE id = ?", amount, account);
}

std::string Service::issueToken(int64_t account) {
  // 20 random bytes give a 40-character token.
  std::string token = randomHex(20);
  db_.run("INSERT INTO tokens(token, account_id, created_at) VALUES(?, ?, ?)", token, account,
          now());
  return token;
}

JSON Service::userJson(const Account& account) {
  return JSON{{"id", account.id},
              {"email", account.email},
              {"name", account.name},
              {"balance", account.balance},
              {"currency", "RUB"},
              {"prices",
               {{"install", seed_.prices.install},
                {"ipa_save", seed_.prices.ipaSave},
                {"ipa_fetch", seed_.prices.ipaFetch},
                {"topup_unit", seed_.prices.topupUnit}}}};
}

JSON Service::ledgerJson(int64_t account) {
  JSON entries = JSON::array();
  Statement st(db_.handle(),
               "SELECT kind, ref, amount, state, created_at, settled_at FROM ledger "
               "WHERE account_id = ? ORDER BY id");
  st.bindAll(account);
  while (st.step()) {
    JSON e{{"kind", st.text(0)},
           {"ref", st.text(1)},
           {"amount", st.integer(2)},
           {"state", st.text(3)},
           {"created_at", st.integer(4)}};
    // settled_at stays null until settle() runs.
    e["settled_at"] = st.isNull(5) ? JSON() : JSON(st.integer(5));
    entries.push_back(e);
  }
  auto acc = accountById(account);
  // A missing account gives an empty email and zero balances instead of an error.
  return JSON{{"email", acc ? acc->email : ""},
              {"balance", acc ? acc->balance : 0},
              {"seed_balance",
               db_.integer("SELECT seed_balance FROM accounts WHERE id = ?", account).value_or(0)},
              {"entries", entries}};
}

}  // namespace refsvc
