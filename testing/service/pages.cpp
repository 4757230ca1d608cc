// Plain HTML pages a person or a test can submit: device sign-in approval and
// the payment of a top-up order. Also the catalog icons.
#include "service.h"

namespace refsvc {

namespace {

std::string page(const std::string& title, const std::string& content) {
  // The title is escaped in both the title tag and the heading. content is inserted raw, so
  // callers escape any user value they put in it.
  return "<!doctype html><html lang=\"ru\"><head><meta charset=\"utf-8\"><title>" +
         htmlEscape(title) +
         "</title><style>body{font-family:sans-serif;max-width:32em;margin:3em auto}"
         "button{font-size:1.1em;padding:.4em 1.2em;margin-right:.5em}</style></head><body><h1>" +
         htmlEscape(title) + "</h1>" + content + "</body></html>";
}

void replyHtml(Response& res, int status, const std::string& title, const std::string& content) {
  res.status = status;
  res.set_content(page(title, content), "text/html; charset=utf-8");
}

}  // namespace

void Service::routePages() {
  route("GET", "/device/approve", [this](const Request& req, Response& res) {
    std::string id = req.get_param_value("request_id");
    // The lock is held for the whole handler because it reads sign_ins and builds the page from
    // the row.
    std::lock_guard lock(mu_);
    Statement st(db_.handle(),
                 "SELECT device_name, status, expires_at FROM sign_ins WHERE request_id = ?");
    st.bindAll(id);
    // An unknown id gives 404. A non-pending status or now() >= expires_at gives 410, so the exact
    // expiry second already counts as expired.
    if (!st.step())
      return replyHtml(res, 404, "Вход не найден", "<p>Запрос на вход не найден.</p>");
    if (st.text(1) != "pending" || now() >= st.integer(2))
      return replyHtml(res, 410, "Вход завершён",
                       "<p>Этот запрос на вход уже завершён или истёк. Начните вход заново.</p>");
    replyHtml(
        res, 200, "Вход в Zezaduv58",
        "<p>Компьютер «" + htmlEscape(st.text(0)) + "» просит войти в ваш аккаунт. Код: <b>" +
            userCode(id) +
            "</b></p>"
            "<form method=\"post\" action=\"/device/approve\">"
            "<input type=\"hidden\" name=\"request_id\" value=\"" +
            htmlEscape(id) +
            "\"><p><label>Аккаунт: <input name=\"email\" "
            "value=\"demo@zezaduv58.local\"></label></p>"
            "<button type=\"submit\" name=\"action\" value=\"approve\">Подтвердить вход</button>"
            "<button type=\"submit\" name=\"action\" value=\"deny\">Отклонить</button>"
            "</form>");
  });

  route("POST", "/device/approve", [this](const Request& req, Response& res) {
    // Any action other than exactly "deny" approves, including a missing action.
    bool approve = req.get_param_value("action") != "deny";
    std::lock_guard lock(mu_);
    // decideSignIn returns an empty string on success. Otherwise its reason is shown with 410.
    std::string reason =
        decideSignIn(req.get_param_value("request_id"), req.get_param_value("email"), approve);
    if (!reason.empty())
      return replyHtml(res, 410, "Вход не выполнен", "<p>" + htmlEscape(reason) + "</p>");
    replyHtml(
        res, 200, approve ? "Вход подтверждён" : "Вход отклонён",
        approve ? "<p>Готово. Вернитесь в приложение Zezaduv58.</p>" : "<p>Вход отклонён.</p>");
  });

  // The regex limits order ids to 1 to 100 letters, digits, '_' or '-'. Anything else does not
  // reach this handler.
  route("GET", R"(/pay/([A-Za-z0-9_-]{1,100}))", [this](const Request& req, Response& res) {
    std::string id = req.matches[1].str();
    std::lock_guard lock(mu_);
    Statement st(db_.handle(), "SELECT amount, status FROM orders WHERE id = ?");
    st.bindAll(id);
    if (!st.step()) return replyHtml(res, 404, "Платёж не найден", "<p>Платёж не найден.</p>");
    // An order that is already paid shows a confirmation instead of the form, so a revisit offers
    // no second payment.
    if (st.text(1) == "paid")
      return replyHtml(res, 200, "Платёж выполнен", "<p>Этот счёт уже оплачен.</p>");
    replyHtml(res, 200, "Оплата",
              "<p>К оплате: " + std::to_string(st.integer(0)) +
                  " ₽.</p><form method=\"post\" action=\"/pay/" + htmlEscape(id) +
                  "\"><button type=\"submit\">Оплатить</button></form>");
  });

  route("POST", R"(/pay/([A-Za-z0-9_-]{1,100}))", [this](const Request& req, Response& res) {
    std::lock_guard lock(mu_);
    // payOrder returns an empty string on success. Any reason it gives is shown with 404.
    std::string reason = payOrder(req.matches[1].str());
    if (!reason.empty())
      return replyHtml(res, 404, "Платёж не найден", "<p>" + htmlEscape(reason) + "</p>");
    replyHtml(res, 200, "Платёж выполнен", "<p>Баланс пополнен. Вернитесь в приложение.</p>");
  });

  route("GET", R"(/static/icons/([A-Za-z0-9_.-]{1,80})\.svg)",
        [](const Request& req, Response& res) {
          std::string key = req.matches[1].str();
          // The regex requires at least one ASCII character, so the letter is the key's first
          // character in upper case. For example, "maps" gives "M".
          std::string letter =
              key.empty() ? "?" : std::string(1, static_cast<char>(std::toupper(key[0])));
          res.set_content(
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\">"
              "<rect width=\"64\" height=\"64\" rx=\"14\" fill=\"#3a7bd5\"/>"
              "<text x=\"32\" y=\"42\" font-size=\"30\" text-anchor=\"middle\" fill=\"#fff\" "
              "font-family=\"sans-serif\">" +
                  letter + "</text></svg>",
              "image/svg+xml");
        });
}

}  // namespace refsvc
