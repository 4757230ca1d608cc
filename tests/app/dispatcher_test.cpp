/*
 * Tests how the dispatcher answers page messages: the reply format for known and unknown channels,
 * which channels run detached from the worker, how malformed input is dropped, and how thrown
 * errors are turned into replies. SetUp forwards model events to the page, so that the ordering of
 * events and replies can be checked. Tests that use a real worker set g_worker and clear it before
 * the worker goes out of scope.
 */
#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "app/app_context.h"
#include "app/channel_table.h"
#include "app/worker.h"
#include "errors/app_error.h"
#include "tests/support/rpc_fixture.h"

namespace {

class DispatcherTest : public RpcFixture {
 protected:
  void SetUp() override {
    RpcFixture::SetUp();
    // Model events reach the recording shell as "event" messages, where tests can see them beside
    // the replies.
    graph.model.emit = [](const std::string& channel, const JSON& data) {
      pushPage({{"type", "event"}, {"channel", channel}, {"data", data}});
    };
  }
};

}  // namespace

TEST_F(DispatcherTest, RepliesForKnownAndUnknownChannels) {
  struct Case {
    JSON request;
    JSON reply;
  };
  // A missing id is answered as id 0, a missing channel counts as unknown, and args that are not
  // an array do not fail the call.
  const std::vector<Case> cases = {
      {{{"channel", "nope"}, {"id", 7}},
       {{"type", "rpc"},
        {"id", 7},
        {"ok", false},
        {"error", "Неизвестная команда"},
        {"kind", "error"}}},
      {JSON::object(),
       {{"type", "rpc"},
        {"id", 0},
        {"ok", false},
        {"error", "Неизвестная команда"},
        {"kind", "error"}}},
      {{{"channel", "app:version"}}, {{"type", "rpc"}, {"id", 0}, {"ok", true}, {"data", "1.2.9"}}},
      {{{"channel", "update:check"}, {"id", 3}},
       {{"type", "rpc"},
        {"id", 3},
        {"ok", true},
        {"data", {{"supported", false}, {"current", "1.2.9"}, {"available", false}}}}},
      {{{"channel", "update:install"}, {"id", 4}},
       {{"type", "rpc"}, {"id", 4}, {"ok", true}, {"data", {{"restarted", false}}}}},
      {{{"channel", "model:dismissSheet"}, {"id", 5}},
       {{"type", "rpc"}, {"id", 5}, {"ok", true}, {"data", true}}},
      {{{"channel", "model:clearLog"}, {"id", 6}, {"args", "not an array"}},
       {{"type", "rpc"}, {"id", 6}, {"ok", true}, {"data", nullptr}}},
  };
  for (const Case& c : cases) EXPECT_EQ(call(c.request), c.reply) << c.request;
}

TEST_F(DispatcherTest, StateChannelAnswersTheWholeRecord) {
  const JSON reply = call({{"channel", "model:state"}, {"id", 1}});
  EXPECT_EQ(reply["data"], graph.model.snapshot());
}

TEST_F(DispatcherTest, ShowApplicationsPublishesTheStateEventBeforeTheReply) {
  // handleRpc is called directly, so both messages are in the shell when it returns.
  handleRpc({{"channel", "model:showApplications"}, {"id", 9}});
  const auto messages = shell.messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]["type"], "event");
  EXPECT_EQ(messages[0]["channel"], "state");
  EXPECT_EQ(messages[0]["data"]["step"], "application");
  EXPECT_EQ(messages[1]["id"], 9);
}

TEST(DispatcherRouting, DetachedChannels) {
  // Every "backend:" channel is detached, even an empty suffix; the match is case-sensitive and
  // exact, so "Backend:me" and "app:versions" stay on the worker.
  for (const char* c : {"update:check", "model:downloadSavedIpa", "model:cancelIpaTransfer",
                        "model:cancelDownload", "carrier:search", "carrier:device", "carrier:save",
                        "model:ipaPackages", "model:openAppleDevices", "backend:anything",
                        "backend:", "app:openExternal", "app:copyText", "app:version",
                        "model:listVersions", "model:versionInfo", "model:cancelVersions"})
    EXPECT_TRUE(rpcRunsDetached(c)) << c;
  for (const char* c : {"", "model:state", "update:install", "app:platform", "carrier:install",
                        "Backend:me", "app:versions", "model:download"})
    EXPECT_FALSE(rpcRunsDetached(c)) << c;
}

TEST_F(DispatcherTest, DetachedChannelIsAnsweredWhileTheWorkerIsBlocked) {
  Worker worker;
  g_worker = &worker;
  std::promise<void> gate;
  auto open = gate.get_future().share();
  // The worker is kept busy until the gate opens, so the worker-bound request 1 must wait.
  worker.post([open] { open.wait(); });

  receivePageMessage(R"({"channel":"model:state","id":1})");
  receivePageMessage(R"({"channel":"app:version","id":2})");
  const JSON detached = shell.waitReply(2);
  EXPECT_EQ(detached["data"], "1.2.9");
  // A null result after the 100 ms wait shows request 1 is still queued behind the blocked job.
  EXPECT_TRUE(shell.waitReply(1, std::chrono::milliseconds(100)).is_null());

  gate.set_value();
  EXPECT_EQ(shell.waitReply(1)["ok"], true);
  g_worker = nullptr;  // the worker drains and ends with this scope
}

TEST_F(DispatcherTest, MalformedMessagesGetNoReply) {
  Worker worker;
  g_worker = &worker;
  // Non-objects, wrong field types, invalid UTF-8 and a 1 MiB run of "{" must each be dropped with
  // no reply.
  for (const std::string& body : std::vector<std::string>{
           "", "not json", "[1,2]", "\"text\"", "42", R"({"channel":5,"id":1})",
           R"({"channel":"app:version","id":"1"})", R"({"channel":"app:version","id":null})",
           "{\"channel\":\"app:version\",\"id\":1,\"x\":\"\xff\"}", std::string(1 << 20, '{')}) {
    receivePageMessage(body);
  }
  receivePageMessage(R"({"channel":"model:state","id":77})");
  EXPECT_FALSE(shell.waitReply(77).is_null());
  const auto replies = shell.replies();
  // Only the well-formed request at the end is answered.
  ASSERT_EQ(replies.size(), 1u);
  g_worker = nullptr;
}

TEST_F(DispatcherTest, NothingReachesThePageOnceClosing) {
  // While g_closing is set, neither replies nor state events may reach the shell.
  g_closing = true;
  handleRpc({{"channel", "app:version"}, {"id", 1}});
  graph.model.set({{"step", "account"}});
  EXPECT_TRUE(shell.messages().empty());
  g_closing = false;
}

TEST_F(DispatcherTest, FailuresBecomeRussianErrorReplies) {
  registerChannel("test:throw", [](const JSON& args) -> JSON {
    const std::string what = args.at(0);
    if (what == "app-unauthorized") throw AppError("Войдите снова", "unauthorized");
    if (what == "app-no-kind") throw AppError("Нет связи");
    if (what == "app-english") throw AppError("socket closed", "network");
    if (what == "std-russian") throw std::runtime_error("  Сбой диска ");
    if (what == "json") return JSON::parse("{bad");
    throw 17;
  });
  struct Case {
    std::string what;
    std::string error;
    std::string kind;
  };
  // AppError text passes through only when it is Russian, otherwise kGenericFailure takes its
  // place; a missing kind becomes "error"; other std::exception text is kept trimmed; anything
  // else becomes the generic failure.
  const std::vector<Case> cases = {
      {"app-unauthorized", "Войдите снова", "unauthorized"},
      {"app-no-kind", "Нет связи", "error"},
      {"app-english", kGenericFailure, "network"},
      {"std-russian", "Сбой диска", "error"},
      {"json", kGenericFailure, "error"},
      {"other", kGenericFailure, "error"},
  };
  for (const Case& c : cases) {
    const JSON reply = call({{"channel", "test:throw"}, {"id", 11}, {"args", {c.what}}});
    EXPECT_EQ(
        reply,
        JSON({{"type", "rpc"}, {"id", 11}, {"ok", false}, {"error", c.error}, {"kind", c.kind}}))
        << c.what;
  }
  // Missing args behave as an empty array: element 0 is absent.
  EXPECT_EQ(call({{"channel", "test:throw"}, {"id", 12}})["ok"], false);
}
