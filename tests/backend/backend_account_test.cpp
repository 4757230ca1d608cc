/*
 * Exercises the Backend's sign-in and account calls against FakeApi, which records each request
 * and plays back queued replies. The pending request id lives inside the Backend between
 * loginStart and loginPoll, and the saved token lives in the Store, so the tests check what is
 * returned, what was sent and what was stored.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "backend/backend.h"
#include "errors/app_error.h"
#include "tests/backend/fake_api.h"

namespace {

JSON bodyOf(const FakeApi::Call& call) { return JSON::parse(call.body); }

class AccountTest : public ::testing::Test {
 protected:
  FakeApi api;
  TempDir data;
  // Members are built in declaration order: the store needs the temp folder, and the backend needs
  // both the store and the fake's config, so this order must stay.
  Store store{data.path()};
  Backend backend{store, api.config()};

  // Queues the start reply and checks that loginStart hands back only the link and lifetime,
  // keeping request_id to itself for later polls.
  void start() {
    api.reply("POST", "auth/start", 200,
              R"({"request_id": "r-1", "verification_url": "https://site.test/v/1", "ttl": 600})");
    EXPECT_EQ(backend.loginStart(),
              (JSON{{"verification_url", "https://site.test/v/1"}, {"ttl", 600}}));
  }
};

TEST_F(AccountTest, StartSendsDeviceAndKeepsTheRequestIdInside) {
  start();
  const JSON sent = bodyOf(api.lastCall());
  EXPECT_EQ(sent["device_id"], store.deviceId());
  EXPECT_EQ(sent["platform"], "mac");
  EXPECT_TRUE(sent["device_name"].is_string() && !sent["device_name"].get<std::string>().empty());
  // Starting a sign-in needs no token, so no Authorization header is sent.
  EXPECT_EQ(api.lastCall().headers.count("Authorization"), 0u);
}

TEST_F(AccountTest, StartWithoutIdOrLinkIsRefused) {
  // A reply missing either field, a non-object and an empty body all end in the same refusal.
  for (const std::string reply :
       {R"({"verification_url": "https://x"})", R"({"request_id": "r"})", "[]", ""}) {
    api.reply("POST", "auth/start", 200, reply);
    try {
      backend.loginStart();
      ADD_FAILURE() << reply;
    } catch (const AppError& e) {
      EXPECT_STREQ(e.what(), "Сервер Zezaduv58 не начал вход. Попробуйте ещё раз.");
      EXPECT_EQ(e.kind, "error");
    }
  }
}

TEST_F(AccountTest, PendingPollKeepsTheRequestAndApprovalSavesTheToken) {
  start();
  api.reply("POST", "auth/poll", 200, R"({"status": "pending"})");
  EXPECT_EQ(backend.loginPoll(), (JSON{{"status", "pending"}}));
  EXPECT_EQ(backend.loginPoll(), (JSON{{"status", "pending"}}));
  // Each pending poll sends the request id kept from the start, and nothing else.
  EXPECT_EQ(bodyOf(api.lastCall()), (JSON{{"request_id", "r-1"}}));

  api.reply("POST", "auth/poll", 200,
            R"({"status": "approved", "token": "secret-tok", "user": {"email": "a@b.c"}, "x": 1})");
  const JSON approved = backend.loginPoll();
  // The approved result keeps status and user but drops the token and unknown keys such as x; the
  // token goes only to the store.
  EXPECT_EQ(approved, (JSON{{"status", "approved"}, {"user", {{"email", "a@b.c"}}}}));
  EXPECT_EQ(approved.dump().find("secret-tok"), std::string::npos);
  EXPECT_TRUE(backend.hasToken());
  EXPECT_EQ(store.token(), "secret-tok");

  // The request is finished: the next poll is answered locally.
  const size_t sent = api.calls().size();
  EXPECT_EQ(backend.loginPoll(), (JSON{{"status", "expired"}, {"detail", "Начните вход заново."}}));
  EXPECT_EQ(api.calls().size(), sent);
}

TEST_F(AccountTest, FinishedPollsClearThePendingRequest) {
  struct Case {
    std::string name;
    int status;
    std::string reply;
    JSON result;
  };
  // Approval without a text token saves nothing, a 410 expiry passes its detail on, and a denial
  // drops any token it carries; each still ends the request, so the next poll is answered locally.
  const std::vector<Case> cases = {
      {"approved without token", 200, R"({"status": "approved"})", {{"status", "approved"}}},
      {"approved with a non-text token",
       200,
       R"({"status": "approved", "token": 5})",
       {{"status", "approved"}}},
      {"expired answer",
       410,
       R"({"status": "expired", "detail": "Ссылка устарела"})",
       {{"status", "expired"}, {"detail", "Ссылка устарела"}}},
      {"refused with token",
       200,
       R"({"status": "denied", "token": "leak"})",
       {{"status", "denied"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    api.reply("POST", "auth/poll", c.status, c.reply);
    EXPECT_EQ(backend.loginPoll(), c.result);
    EXPECT_FALSE(backend.hasToken());
    const size_t sent = api.calls().size();
    EXPECT_EQ(backend.loginPoll()["status"], "expired");
    EXPECT_EQ(api.calls().size(), sent);
  }
}

TEST_F(AccountTest, CancelIsAnsweredLocally) {
  start();
  backend.loginCancel();
  const size_t sent = api.calls().size();
  EXPECT_EQ(backend.loginPoll(), (JSON{{"status", "expired"}, {"detail", "Начните вход заново."}}));
  EXPECT_EQ(api.calls().size(), sent);
}

TEST_F(AccountTest, WalletCallsSendTheirFields) {
  backend.saveToken("t");
  api.reply("POST", "topup/", 200, R"({"payment_url": "https://pay.test/1"})");
  // The body's keys come out sorted, so code precedes quantity, and an empty code is sent as an
  // empty string.
  EXPECT_EQ(backend.topUp(3, ""), (JSON{{"payment_url", "https://pay.test/1"}}));
  EXPECT_EQ(api.lastCall().body, R"({"code":"","quantity":3})");

  api.reply("GET", "order/ord_1-A/status/", 200, R"({"status": "paid"})");
  EXPECT_EQ(backend.orderStatus("ord_1-A"), (JSON{{"status", "paid"}}));

  api.reply("GET", "me", 200, R"({"balance": 7})");
  EXPECT_EQ(backend.me(), (JSON{{"balance", 7}}));
  api.reply("GET", "announcement/", 200, "");
  EXPECT_EQ(backend.announcement(), JSON());
}

TEST_F(AccountTest, MalformedOrderIdsAreRefusedLocally) {
  backend.saveToken("t");
  // Empty ids, ids over 100 characters, spaces, slashes, non-ASCII, query characters and ".." are
  // all refused before any request; a 100-character id is still accepted.
  for (const std::string& id :
       {std::string(), std::string(101, 'a'), std::string("a b"), std::string("a/b"),
        std::string("заказ"), std::string("a?b=1"), std::string("..")}) {
    try {
      backend.orderStatus(id);
      ADD_FAILURE() << id;
    } catch (const AppError& e) {
      EXPECT_STREQ(e.what(), "Некорректный номер платежа.");
      EXPECT_EQ(e.kind, "error");
    }
  }
  EXPECT_TRUE(api.calls().empty());
  api.reply("GET", "order/" + std::string(100, 'z') + "/status/", 200, "{}");
  EXPECT_EQ(backend.orderStatus(std::string(100, 'z')), JSON::object());
}

TEST_F(AccountTest, LogoutTellsTheServerAndDropsTheSession) {
  backend.saveToken("t-1");
  api.reply("POST", "logout", 500, "");
  // A 500 reply to logout is ignored and the local session is still dropped.
  backend.logout();
  EXPECT_EQ(api.lastCall().path, "/api/logout");
  EXPECT_EQ(api.lastCall().headers.find("Authorization")->second, "Token t-1");
  EXPECT_FALSE(backend.hasToken());
  EXPECT_FALSE(std::filesystem::exists(store.sessionPath()));
}

TEST(AccountLogout, ServerDownStillDropsTheSession) {
  TempDir data;
  TempDir config;
  int port = 0;
  {
    // The server is started and destroyed at once, leaving a loopback port with nothing listening.
    LoopbackServer closed;
    closed.start();
    port = closed.port();
  }
  std::ofstream(config.path() + "/server.url") << "http://127.0.0.1:" << port << "/api/";
  Store store(data.path());
  store.setToken("t-1");
  Backend backend(store, config.path());
  ASSERT_TRUE(backend.hasToken());
  backend.logout();
  EXPECT_FALSE(backend.hasToken());
  EXPECT_FALSE(std::filesystem::exists(store.sessionPath()));
  // A fresh Backend on the same store finds no token, so logout removed it from the store and not
  // just from memory.
  EXPECT_FALSE(Backend(store, config.path()).hasToken());
}

}  // namespace
