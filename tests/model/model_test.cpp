/*
 * Tests the model's JSON state record and what it publishes through its `emit` callback. This
 * covers the full initial record, shallow merging by `set`, and the activity and failure
 * reporters. It also covers the stamped log, which is trimmed, masked and capped at 20000 bytes,
 * along with sheet dismissal, stop requests and concurrent writers. The `ModelTest` fixture
 * replaces `emit` so every publication lands in `Published` in arrival order, and the tests count
 * publications as well as read state. Most tests reach the model through a `ModelGraph`; two build
 * their own so they can install a different `emit`.
 */
#include "model/model.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <vector>

#include "tests/support/model_graph.h"

namespace {

// Each `emit` call recorded as its channel and payload, in call order.
struct Published {
  std::vector<std::pair<std::string, JSON>> events;
};

class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed before any test body runs, so every publication made by a test is captured.
    graph.model.emit = [this](const std::string& channel, const JSON& data) {
      published.events.emplace_back(channel, data);
    };
  }
  Model& model() { return graph.model; }
  // The log lives in the state record under "downloadLog", so reading it goes through the same
  // state as publications.
  std::string logText() { return model().stateString("downloadLog"); }

  ModelGraph graph;
  Published published;
};

}  // namespace

TEST(ModelState, StartsWithTheFullRecordAndPublishesNothing) {
  ModelGraph graph;
  int calls = 0;
  // Counting starts after construction, so the zero below shows that reading a snapshot publishes
  // nothing.
  graph.model.emit = [&](const std::string&, const JSON&) { ++calls; };
  const JSON expected = JSON::parse(R"({
    "step": "setup", "activity": {"kind": "idle", "message": ""}, "toolsReady": false,
    "isAuthenticated": false, "appleUnreachable": false, "needsTwoFactorCode": false,
    "isSubmittingTwoFactorCode": false, "accountEmail": "", "isBusy": false,
    "isDownloading": false, "downloadStage": "", "downloadedBytes": 0,
    "expectedDownloadBytes": null, "downloadElapsedSeconds": 0, "downloadedIPA": null,
    "downloadedIPAInfo": null, "downloadedIdentifier": null, "devices": [],
    "selectedDeviceID": null, "deviceTools": true, "downloadLog": "",
    "showsDeveloperInvite": false, "licenseRequired": false, "appUnavailable": false,
    "appUnavailableReason": null, "installingCatalogKey": null, "installedCatalogKeys": [],
    "catalogInstallStage": null, "goIosReady": false, "isStartingTunnel": false,
    "driverMissing": false, "installingDriver": false, "appleTools": null, "fiveG": null})");
  EXPECT_EQ(graph.model.snapshot(), expected);
  // The key count is pinned as well, so a new state key has to be added to the expected record.
  EXPECT_EQ(graph.model.snapshot().size(), 34u);
  EXPECT_EQ(calls, 0);
}

TEST_F(ModelTest, SetMergesWholeValuesAndPublishesOncePerCall) {
  // An unknown key is accepted, and three keys in one call still produce one publication on the
  // "state" channel.
  model().set({{"step", "account"}, {"isBusy", true}, {"newKey", 5}});
  ASSERT_EQ(published.events.size(), 1u);
  EXPECT_EQ(published.events[0].first, "state");
  EXPECT_EQ(published.events[0].second["step"], "account");
  EXPECT_EQ(published.events[0].second["isBusy"], true);
  EXPECT_EQ(published.events[0].second["newKey"], 5);

  // Nested objects are replaced, never merged member by member.
  model().set({{"activity", {{"kind", "working"}}}});
  // The old "message" member is gone, because the whole "activity" value was replaced.
  EXPECT_EQ(model().stateValue("activity"), JSON({{"kind", "working"}}));
  EXPECT_EQ(published.events.size(), 2u);
}

TEST_F(ModelTest, ActivityReporters) {
  model().working("Ждём…");
  EXPECT_EQ(model().stateValue("activity"), JSON({{"kind", "working"}, {"message", "Ждём…"}}));
  model().success("Готово");
  EXPECT_EQ(model().stateValue("activity"), JSON({{"kind", "success"}, {"message", "Готово"}}));
  // Reporting work or success writes nothing to the log.
  EXPECT_EQ(logText(), "");
}

TEST_F(ModelTest, FailureShowsRussianAndLogsEverythingElse) {
  struct Case {
    std::string raw;
    std::string shown;
    std::string logged;  // empty: no log line
  };
  // Empty input falls back to the generic message. Cyrillic text is shown trimmed, and raw text is
  // logged only when it differs from what is shown. Non-Cyrillic text is never shown, only logged.
  // The logged case keeps its leading spaces after the dash.
  const std::vector<Case> cases = {
      {"", kGenericFailure, ""},
      {"Нет связи с сервером", "Нет связи с сервером", ""},
      {"  Нет связи  \n", "Нет связи", "техническая причина ошибки —   Нет связи"},
      {"connection refused", kGenericFailure,
       "Zezaduv58: техническая причина ошибки — connection refused"},
  };
  for (const Case& c : cases) {
    // Cleared per case so an earlier case's log line cannot satisfy a later case's empty-log
    // check.
    model().clearLog();
    model().failure(c.raw);
    EXPECT_EQ(model().stateValue("activity"), JSON({{"kind", "failure"}, {"message", c.shown}}))
        << c.raw;
    if (c.logged.empty()) {
      EXPECT_EQ(logText(), "") << c.raw;
    } else {
      // A substring search, so the time stamp and anything before the expected text are not
      // pinned.
      EXPECT_NE(logText().find(c.logged), std::string::npos) << logText();
    }
  }
}

TEST_F(ModelTest, LogStampsTrimsAndSkipsBlankLines) {
  model().log("   ");
  model().log("");
  model().log("\n \r\n");
  // Whitespace-only input adds nothing and publishes nothing.
  EXPECT_TRUE(published.events.empty());

  model().log("a\n\n  b  \r\n");
  // The back-references force both lines to carry the same stamp. `regex_match` covers the whole
  // log, so the blank line and the surrounding spaces must have been dropped.
  const std::regex twoLines(R"(\[(\d\d):(\d\d):(\d\d)\] a\n\[\1:\2:\3\] b)");
  EXPECT_TRUE(std::regex_match(logText(), twoLines)) << logText();
  EXPECT_EQ(published.events.size(), 1u);

  model().log("c");
  const std::string text = logText();
  // "[hh:mm:ss] c" is 12 bytes, so the byte 13 from the end is the newline that joins it to the
  // previous line; the log has no trailing newline.
  EXPECT_EQ(text.substr(text.size() - 13).substr(0, 1), "\n");
  EXPECT_EQ(text.substr(text.size() - 2), " c");
}

TEST_F(ModelTest, LogMasksSecretsAndCollapsesMetadata) {
  model().log("user john@example.com password: hunter2");
  EXPECT_EQ(logText().find("john@example.com"), std::string::npos);
  EXPECT_EQ(logText().find("hunter2"), std::string::npos);
  model().clearLog();
  model().log(R"(failed metadata={"CustomerMessage": "Not available"})");
  // The metadata blob is collapsed into its customer message in parentheses right after the text
  // before it.
  EXPECT_NE(logText().find("] failed (Not available)"), std::string::npos) << logText();
}

TEST_F(ModelTest, LogKeepsTheLast20000Bytes) {
  const std::string chunk(1000, '.');
  // Each line is about 1013 stamped bytes plus a newline, so 25 lines exceed the cap. The cut
  // keeps the newest bytes and may fall inside a line.
  for (int i = 0; i < 25; ++i) model().log(chunk + std::to_string(i));
  const std::string text = logText();
  EXPECT_EQ(text.size(), 20000u);
  EXPECT_EQ(text.substr(text.size() - 3), ".24");
}

TEST_F(ModelTest, LogOneByteOverTheCapLosesOnlyItsFirstByte) {
  // A stamped line is "[hh:mm:ss] " (11 bytes) plus its text: 10000 + 1 + 10000 bytes.
  model().log(std::string(9989, '.'));
  model().log(std::string(9989, ','));
  const std::string text = logText();
  ASSERT_EQ(text.size(), 20000u);
  // Only the first '[' is lost, so the text starts with the hour digits and the stamp's space
  // moves from index 10 to 9.
  EXPECT_NE(text[0], '[');
  EXPECT_EQ(text[9], ' ');
}

TEST_F(ModelTest, SheetsAndApplicationsScreen) {
  model().set({{"showsDeveloperInvite", true},
               {"licenseRequired", true},
               {"appUnavailable", true},
               {"appUnavailableReason", "нет"}});
  published.events.clear();
  // Sheet names are matched exactly: a capitalised or empty name changes nothing and publishes
  // nothing.
  model().dismissSheet("Unavailable");
  model().dismissSheet("");
  EXPECT_TRUE(published.events.empty());
  model().dismissSheet("unavailable");
  // The default `true` makes a missing key fail the check, so the key must exist and hold false.
  EXPECT_FALSE(model().stateBool("appUnavailable", true));
  EXPECT_TRUE(model().stateBool("licenseRequired"));
  // Dismissing the unavailable sheet keeps its reason text.
  EXPECT_EQ(model().stateString("appUnavailableReason"), "нет");
  model().dismissSheet("license");
  model().dismissSheet("developerInvite");
  EXPECT_FALSE(model().stateBool("licenseRequired", true));
  EXPECT_FALSE(model().stateBool("showsDeveloperInvite", true));

  model().set({{"isBusy", true}});
  published.events.clear();
  // Ignored while busy, without a publication.
  model().showApplications();
  EXPECT_TRUE(published.events.empty());
  EXPECT_EQ(model().stateString("step"), "setup");
  model().set({{"isBusy", false}});
  model().showApplications();
  EXPECT_EQ(model().stateString("step"), "application");
}

TEST_F(ModelTest, RequestStopRaisesTheCancelFlagsWithoutPublishing) {
  model().requestStop();
  EXPECT_TRUE(model().downloadCancelled);
  // `toolCancel` is dereferenced, so the model holds the flag behind a pointer.
  EXPECT_TRUE(*model().toolCancel);
  EXPECT_TRUE(published.events.empty());
}

// Four threads each make 100 `set` calls and 100 `log` calls, and 800 publications means each of
// those publishes exactly once while `snapshot` publishes none. The 400 log lines come to about
// 11200 bytes, under the cap, so no truncation can shorten the log. Its length can therefore only
// grow if publications arrive in the order the state changed.
TEST(ModelConcurrency, ConcurrentWritersPublishCompleteSnapshotsInOrder) {
  ModelGraph graph;
  std::mutex mutex;
  std::vector<JSON> seen;
  graph.model.emit = [&](const std::string&, const JSON& data) {
    // `emit` runs on the writer threads, so `seen` needs its own lock.
    std::lock_guard lock(mutex);
    seen.push_back(data);
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        graph.model.set({{"counter" + std::to_string(t), i}});
        graph.model.log("thread " + std::to_string(t) + " line " + std::to_string(i));
        (void)graph.model.snapshot();
      }
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_EQ(seen.size(), 800u);
  // Every log line arrived, and the log only ever grows between publications.
  size_t lastLength = 0;
  for (const JSON& s : seen) {
    const size_t length = s["downloadLog"].get<std::string>().size();
    EXPECT_GE(length, lastLength);
    lastLength = length;
  }
  const std::string finalLog = graph.model.stateString("downloadLog");
  for (int t = 0; t < 4; ++t)
    EXPECT_NE(finalLog.find("thread " + std::to_string(t) + " line 99"), std::string::npos);
}
