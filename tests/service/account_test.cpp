/*
 * Tests the service's device sign-in, token checks, wallet, promo codes and persistence across
 * restart, all through zztest::ServiceFixture. Each test builds its own fixture and drives it with
 * api() for JSON endpoints, request() for raw pages and forms, and admin() or helpers such as
 * approveSignIn, advanceClock and tokenFor for control. Balances are checked as plain numbers: an
 * account from tokenFor() with no argument is expected to start at 500, and each test asserts the
 * exact balance after top-ups and promo codes.
 */
#include <gtest/gtest.h>

#include "testing/service/service_fixture.h"

using nlohmann::json;

namespace {

// Starts a sign-in for a fixed device and returns the request id that the poll and approval calls
// need. It also checks that the verification URL points at the service's own approval page.
std::string startSignIn(const zztest::ServiceFixture& s) {
  auto r = s.api("POST", "auth/start",
                 {{"device_id", "dev-1"}, {"device_name", "Рабочий ноутбук"}, {"platform", "mac"}});
  EXPECT_EQ(r.status, 200);
  json body = r.json();
  // rfind with start position 0 only matches at the very beginning, so a result of 0 means the URL
  // starts with the base URL plus device/approve.
  EXPECT_EQ(body["verification_url"].get<std::string>().rfind(s.baseUrl() + "device/approve", 0),
            0u);
  return body["request_id"].get<std::string>();
}

// Walks one request through pending, approved and finished, then logs out with the token it
// produced.
TEST(ServiceSignIn, PendingThenApprovedOnceThenGone) {
  zztest::ServiceFixture s;
  std::string id = startSignIn(s);
  EXPECT_EQ(s.api("POST", "auth/poll", {{"request_id", id}}).json()["status"], "pending");

  // The approval page must show the device name sent by startSignIn, so the user can tell which
  // device is asking.
  auto page = s.request("GET", "device/approve?request_id=" + id);
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Подтвердить вход"), std::string::npos);
  EXPECT_NE(page.body.find("Рабочий ноутбук"), std::string::npos);
  // ASSERT because every later step needs the approved state and its token.
  ASSERT_TRUE(s.approveSignIn(id));

  auto approved = s.api("POST", "auth/poll", {{"request_id", id}});
  ASSERT_EQ(approved.status, 200);
  json body = approved.json();
  EXPECT_EQ(body["status"], "approved");
  EXPECT_EQ(body["user"]["email"], "demo@zezaduv58.local");
  std::string token = body["token"].get<std::string>();
  // A working token reaches the profile; 500 is the starting balance of the default account.
  EXPECT_EQ(s.api("GET", "me", nullptr, token).json()["balance"], 500);

  // The token is handed out once; the request is finished afterwards.
  auto again = s.api("POST", "auth/poll", {{"request_id", id}});
  // 410 with status expired is the same answer an old or unknown request gets, so a second poll
  // cannot return the token again.
  EXPECT_EQ(again.status, 410);
  EXPECT_EQ(again.json()["status"], "expired");

  // The device fields and the platform header are recorded.
  json start = s.calls("auth/start")[0];
  EXPECT_EQ(start["x_platform"], "mac");
  EXPECT_EQ(start["body"]["device_name"], "Рабочий ноутбук");

  // After logout the same token is refused with 401.
  EXPECT_EQ(s.api("POST", "logout", nullptr, token).status, 200);
  EXPECT_EQ(s.api("GET", "me", nullptr, token).status, 401);
}

// Three routes to an expired request must give one answer: the clock passing 601 seconds, an admin
// expiry, and an id that never existed.
TEST(ServiceSignIn, ExpiredRequestAnswers410WithRussianDetail) {
  zztest::ServiceFixture s;
  std::string byClock = startSignIn(s);
  s.advanceClock(601);
  // Started after the clock jump, so only the admin call below expires this one.
  std::string fresh = startSignIn(s);
  s.admin("POST", "sign-in/expire", {{"request_id", fresh}});

  for (const auto& id : {byClock, fresh, std::string("unknown")}) {
    auto r = s.api("POST", "auth/poll", {{"request_id", id}});
    EXPECT_EQ(r.status, 410) << id;
    EXPECT_EQ(r.json()["status"], "expired");
    EXPECT_NE(r.json()["detail"].get<std::string>().find("Начните вход заново"), std::string::npos);
  }
  // An expired request can no longer be approved.
  EXPECT_FALSE(s.approveSignIn(byClock));
}

TEST(ServiceSignIn, DeniedRequestIsFinished) {
  zztest::ServiceFixture s;
  std::string id = startSignIn(s);
  // Denial is posted as a form, the way the approval page submits it, with action=deny.
  s.request("POST", "device/approve", "request_id=" + id + "&action=deny",
            {{"Content-Type", "application/x-www-form-urlencoded"}});
  auto r = s.api("POST", "auth/poll", {{"request_id", id}});
  EXPECT_EQ(r.json()["status"], "denied");
  // A denied request reports its status but never carries a token.
  EXPECT_FALSE(r.json().contains("token"));
}

// Each protected path is tried with an empty token and a malformed one; both must answer 401 with
// a string detail, whatever the method or path.
TEST(ServiceAuth, EveryAuthenticatedPathAnswers401WithoutValidToken) {
  zztest::ServiceFixture s;
  const std::vector<std::pair<std::string, std::string>> paths = {
      {"POST", "logout"},
      {"GET", "me"},
      {"POST", "topup/"},
      {"POST", "promo/redeem/"},
      {"GET", "order/x/status/"},
      {"POST", "consume/"},
      {"POST", "consume/complete/"},
      {"POST", "consume/refund/"},
      {"POST", "install/failed/"},
      {"GET", "installs/device?udid=abc"},
      {"POST", "ipa/purchase"},
      {"POST", "ipa/abc/chunk?offset=0"},
      {"POST", "ipa/abc/complete"},
      {"POST", "ipa/abc/cancel"},
      {"GET", "ipa"},
      {"POST", "ipa/abc/download/start"},
      {"GET", "ipa/abc/download?grant=g"},
      {"POST", "ipa/abc/download/cancel"},
      {"GET", "carrier/search?q=a"},
      {"GET", "carrier/file/0123456789abcdef"},
  };
  for (const auto& [method, path] : paths) {
    for (const std::string token : {"", "not-a-token"}) {
      // An empty JSON object is sent as the body even for GET paths, so only the token decides the
      // answer.
      auto r = s.api(method, path, json::object(), token);
      EXPECT_EQ(r.status, 401) << method << " " << path << " token=" << token;
      EXPECT_TRUE(r.json()["detail"].is_string());
    }
  }
  // The public views need no token.
  for (const char* path : {"catalog/", "announcement/"}) EXPECT_EQ(s.api("GET", path).status, 200);
}

// Checks each catalog item's shape and that its icon URL, which is absolute on the service base,
// can be fetched once the base prefix is removed.
TEST(ServiceWallet, CatalogAnnouncementAndProfile) {
  zztest::ServiceFixture s;
  json catalog = s.api("GET", "catalog/").json();
  ASSERT_FALSE(catalog["items"].empty());
  for (const auto& item : catalog["items"]) {
    EXPECT_TRUE(item["key"].is_string());
    EXPECT_TRUE(item["ids"].is_array());
    EXPECT_TRUE(item["bundles"].is_array());
    std::string icon = item["icon"].get<std::string>();
    EXPECT_EQ(s.request("GET", icon.substr(s.baseUrl().size())).status, 200);
  }
  EXPECT_TRUE(s.api("GET", "announcement/").json()["announcement"]["text"].is_string());
  json me = s.api("GET", "me", nullptr, s.tokenFor()).json();
  EXPECT_EQ(me["balance"], 500);
  EXPECT_EQ(me["currency"], "RUB");
}

// Quantity 3 gives an amount of 150, so 50 per unit; after payment the balance is 500 + 150 = 650.
TEST(ServiceWallet, TopUpIsCreditedOnceWhenThePaymentPageIsSubmitted) {
  zztest::ServiceFixture s;
  std::string token = s.tokenFor();
  json order = s.api("POST", "topup/", {{"quantity", 3}, {"code", ""}}, token).json();
  std::string id = order["order_id"].get<std::string>();
  EXPECT_EQ(order["amount"], 150);
  EXPECT_EQ(s.api("GET", "order/" + id + "/status/", nullptr, token).json()["status"], "pending");

  std::string payPath = order["payment_url"].get<std::string>().substr(s.baseUrl().size());
  EXPECT_NE(s.request("GET", payPath).body.find("Оплатить"), std::string::npos);
  // Submitting the payment page twice must still credit only once, which the balance check below
  // confirms.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(s.request("POST", payPath).status, 200);

  json status = s.api("GET", "order/" + id + "/status/", nullptr, token).json();
  EXPECT_EQ(status["status"], "paid");
  EXPECT_EQ(status["balance"], 650);
  // Another account does not see the order.
  EXPECT_EQ(s.api("GET", "order/" + id + "/status/", nullptr, s.tokenFor("x@y.z")).status, 404);
}

// Bad input answers 400 with a fixed Russian detail. A quantity given as the string "3" is refused
// just like 0, so the type is checked, not only the range.
TEST(ServiceWallet, TopUpAndPromoErrorsAreRussian) {
  zztest::ServiceFixture s;
  std::string token = s.tokenFor();
  struct Case {
    std::string path;
    json body;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"topup/", {{"quantity", 0}, {"code", ""}}, "Укажите количество от 1 до 1000."},
      {"topup/", {{"quantity", "3"}}, "Укажите количество от 1 до 1000."},
      {"topup/", {{"quantity", 1}, {"code", "NOPE"}}, "Промокод не найден."},
      {"promo/redeem/", {{"code", "NOPE"}}, "Промокод не найден."},
      {"promo/redeem/", {{"code", ""}}, "Введите промокод."},
  };
  for (const auto& c : cases) {
    auto r = s.api("POST", c.path, c.body, token);
    EXPECT_EQ(r.status, 400) << c.body.dump();
    EXPECT_EQ(r.json()["detail"], c.detail) << c.body.dump();
  }
}

// Codes match regardless of case: welcome100 and WELCOME100 are one code. The first redeem gives
// 500 + 100 = 600 and the second is refused. The other account still redeems it, going from 0 to
// 100.
TEST(ServiceWallet, PromoCodeIsUsableOncePerAccount) {
  zztest::ServiceFixture s;
  std::string demo = s.tokenFor(), other = s.tokenFor("other@zezaduv58.local");
  auto first = s.api("POST", "promo/redeem/", {{"code", "welcome100"}}, demo);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.json()["balance"], 600);
  auto second = s.api("POST", "promo/redeem/", {{"code", "WELCOME100"}}, demo);
  EXPECT_EQ(second.status, 400);
  EXPECT_EQ(second.json()["detail"], "Этот промокод уже использован.");
  EXPECT_EQ(s.api("POST", "promo/redeem/", {{"code", "WELCOME100"}}, other).json()["balance"], 100);
}

// After restart the balance is still 550, which is 500 plus BONUS50's 50, and the code stays
// marked as used.
TEST(ServiceState, SurvivesRestart) {
  zztest::ServiceFixture s;
  std::string token = s.tokenFor();
  s.api("POST", "promo/redeem/", {{"code", "BONUS50"}}, token);
  // restart() keeps the same tokens usable, so the calls below reuse the old token.
  s.restart();
  EXPECT_EQ(s.api("GET", "me", nullptr, token).json()["balance"], 550);
  EXPECT_EQ(s.api("POST", "promo/redeem/", {{"code", "BONUS50"}}, token).status, 400);
}

}  // namespace
