/*
 * Calls Backend by name through the channel table, as the interface does, to check that each
 * channel reads its arguments and passes replies on. SetUp points the global g_rpc.backend at this
 * fixture's backend and TearDown clears it, so the global is not left pointing at a destroyed
 * backend.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app_context.h"
#include "app/channel_table.h"
#include "backend/backend.h"
#include "errors/app_error.h"
#include "tests/backend/fake_api.h"

namespace {

class BackendChannelsTest : public ::testing::Test {
 protected:
  void SetUp() override { g_rpc.backend = &backend; }
  void TearDown() override { g_rpc.backend = nullptr; }

  JSON call(const std::string& channel, const JSON& args = JSON::array()) {
    const ChannelHandler* handler = findChannel(channel);
    // An unknown channel name throws a plain runtime_error, kept apart from the AppError the
    // handlers raise.
    if (!handler) throw std::runtime_error("no channel " + channel);
    return (*handler)(args);
  }

  FakeApi api;
  TempDir data;
  Store store{data.path()};
  Backend backend{store, api.config()};
};

TEST_F(BackendChannelsTest, SignInThroughThePage) {
  EXPECT_EQ(call("backend:hasToken"), false);
  // Only https links go to the browser; this one stays closed.
  api.reply("POST", "auth/start", 200,
            R"({"request_id": "r-9", "verification_url": "http://site.test/v"})");
  EXPECT_EQ(call("backend:loginStart"),
            (JSON{{"verification_url", "http://site.test/v"}, {"browser_opened", false}}));
  api.reply("POST", "auth/poll", 200,
            R"({"status": "approved", "token": "tk", "user": {"name": "Иван"}})");
  const JSON polled = call("backend:loginPoll");
  EXPECT_EQ(polled, (JSON{{"status", "approved"}, {"user", {{"name", "Иван"}}}}));
  EXPECT_EQ(call("backend:hasToken"), true);
  api.reply("POST", "logout", 204, "");
  EXPECT_EQ(call("backend:logout"), true);
  EXPECT_EQ(call("backend:hasToken"), false);
  // Cancel answers true even with no sign-in in progress.
  EXPECT_EQ(call("backend:loginCancel"), true);
}

TEST_F(BackendChannelsTest, WalletArgumentsAreRead) {
  backend.saveToken("tk");
  api.reply("POST", "topup/", 200, "{}");
  struct Case {
    JSON args;
    std::string body;
  };
  // The first argument becomes the quantity and the second the code: "500" gives 500, text that is
  // not a number gives 0, a missing code gives an empty string, and the number 3 becomes "3".
  for (const Case& c : {Case{{"500", "card"}, R"({"code":"card","quantity":500})"},
                        Case{{"abc"}, R"({"code":"","quantity":0})"},
                        Case{{7, 3}, R"({"code":"3","quantity":7})"}}) {
    call("backend:topup", c.args);
    EXPECT_EQ(api.lastCall().body, c.body) << c.args.dump();
  }
  api.reply("POST", "promo/redeem/", 200, R"({"ok": true})");
  EXPECT_EQ(call("backend:redeemPromo", {"SPRING"}), (JSON{{"ok", true}}));
  api.reply("GET", "order/o-1/status/", 200, R"({"status": "pending"})");
  EXPECT_EQ(call("backend:orderStatus", {"o-1"}), (JSON{{"status", "pending"}}));
  // Order ids pass the same local check when they come through the channel.
  EXPECT_THROW(call("backend:orderStatus", {"o 1"}), AppError);
}

TEST_F(BackendChannelsTest, RepliesPassUnchanged) {
  api.reply("GET", "catalog/", 200, R"({"apps": [{"id": 1}]})");
  api.reply("GET", "announcement/", 200, R"({"text": "Привет"})");
  EXPECT_EQ(call("backend:catalog"), JSON::parse(R"({"apps": [{"id": 1}]})"));
  EXPECT_EQ(call("backend:announcement"), JSON::parse(R"({"text": "Привет"})"));
  try {
    // The catalog and announcement need no token, but me without one fails as unauthorized.
    call("backend:me");
    FAIL() << "no error";
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind, "unauthorized");
  }
}

}  // namespace
