// Older versions of an app: the list, each version's facts, and the
// download of a chosen one, against the simulated ipatool.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "errors/app_error.h"
#include "service_fixture.h"
#include "tests/apple/sim_ipatool.h"
#include "tests/support/model_graph.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The demo app's App Store ID and bundle ID, which Fixture puts into every scenario.
const std::string kApp = "1000000001";
const std::string kBundle = "local.zezaduv58.demo";

// Apple lists the ids oldest first.
JSON demoApp() {
  // Five versions, oldest first. Only 862400317 carries a minimum OS. 862400422 has no release
  // date, and its metadata request fails.
  return {{"bundleId", kBundle},
          {"displayName", "Демо-приложение"},
          {"version", "5.3"},
          {"versions",
           {{{"id", "862400101"}, {"version", "4.8"}, {"releaseDate", "2023-06-20T10:00:00Z"}},
            {{"id", "862400205"}, {"version", "5.0"}, {"releaseDate", "2023-11-02T10:00:00Z"}},
            {{"id", "862400317"},
             {"version", "5.2.1"},
             {"releaseDate", "2024-03-12T10:00:00Z"},
             {"minimumOS", "15.0"}},
            {{"id", "862400422"}, {"version", "5.2.2"}, {"metadata", "fail"}},
            {{"id", "862400530"}, {"version", "5.3"}, {"releaseDate", "2024-09-16T10:00:00Z"}}}}};
}

// One reference service for the whole process, as in the download tests.
zztest::ServiceFixture& lookupService() {
  static zztest::ServiceFixture service;
  return service;
}

struct Fixture {
  TempTree tree;
  SimIpatool sim{tree};
  ScopedEnv lookup{"ZEZADUV58_LOOKUP_URL", lookupService().baseUrl() + "lookup"};
  ModelGraph graph{tree.path("data")};
  Model& model = graph.model;

  // The demo app is added to whatever scenario the caller passes, so kApp is always known. A later
  // sim.scenario call replaces the whole file, so it must list the app again.
  explicit Fixture(JSON scenario = JSON::object()) {
    model.session.sleepMs = [](int) {};
    // The start deadline is longer here than in the download tests: 2000 ms.
    model.downloadTiming = {.startDeadlineMs = 2000, .retryPauseMs = 40, .tickMs = 100};
    model.prepare();
    model.session.login("buyer@example.com", "pw", "", nullptr);
    model.set({{"isAuthenticated", true}, {"step", "application"}});
    scenario["apps"] = {{kApp, demoApp()}};
    sim.scenario(scenario);
  }

  // The ipatool runs of one command.
  std::vector<JSON> runs(const std::string& command) const {
    std::vector<JSON> out;
    for (const JSON& args : sim.commandLines())
      if (!args.empty() && args[0] == command) out.push_back(args);
    return out;
  }

  // Runs of the version and download commands (sign-in runs aside).
  size_t appRuns() const {
    return runs("list-versions").size() + runs("get-version-metadata").size() +
           runs("download").size();
  }

  std::string activity() { return model.stateValue("activity")["message"]; }
};

// Returns the AppError text, or an empty string when the call ends without one. Other exceptions
// pass through.
std::string errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const AppError& e) {
    return e.what();
  }
  return "";
}

bool hasPair(const JSON& args, const std::string& flag, const std::string& value) {
  // The i + 1 < size bound keeps the value read inside args, and an empty array loops zero times.
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == flag && args[i + 1] == value) return true;
  return false;
}

}  // namespace

// Lists by App Store ID and by bundle ID, both trimmed and reversed into newest-first order. It
// then reads one version's facts and downloads that version.
TEST(ModelVersions, ListsNewestFirstDescribesAVersionAndDownloadsIt) {
  Fixture f;
  const JSON newestFirst = {"862400530", "862400422", "862400317", "862400205", "862400101"};
  EXPECT_EQ(f.model.listVersions(" " + kApp + " ")["versions"], newestFirst);
  EXPECT_EQ(f.model.listVersions(kBundle)["versions"], newestFirst);
  const std::vector<JSON> lists = f.runs("list-versions");
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_TRUE(hasPair(lists[0], "--app-id", kApp));
  EXPECT_TRUE(hasPair(lists[1], "--bundle-identifier", kBundle));

  // The result holds id, displayVersion and releaseDate. The version's minimumOS is not part of
  // it.
  const JSON third = f.model.versionInfo(kApp, "862400317");
  EXPECT_EQ(third, JSON({{"id", "862400317"},
                         {"displayVersion", "5.2.1"},
                         {"releaseDate", "2024-03-12T10:00:00Z"}}));
  // Kept for the session: asking again runs nothing.
  EXPECT_EQ(f.model.listVersions(kApp)["versions"], newestFirst);
  EXPECT_EQ(f.model.versionInfo(kApp, "862400317"), third);
  // Still only two list runs and one metadata run: the repeated calls were answered from the
  // session cache.
  EXPECT_EQ(f.runs("list-versions").size(), 2u);
  ASSERT_EQ(f.runs("get-version-metadata").size(), 1u);
  EXPECT_TRUE(hasPair(f.runs("get-version-metadata")[0], "--external-version-id", "862400317"));

  // The fifth argument picks the version, and the package name gains its ID, as in
  // "app-1000000001-862400317.ipa".
  f.model.download(kApp, true, true, true, std::string("862400317"));
  ASSERT_TRUE(f.model.downloadSucceeded) << f.model.stateString("downloadLog");
  const JSON s = f.model.snapshot();
  const fs::path path = s["downloadedIPA"].get<std::string>();
  EXPECT_EQ(path.filename(), "app-1000000001-862400317.ipa");
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(s["downloadedIPAInfo"]["version"], "5.2.1");
  // downloadedVersion also records that the chosen version is not the latest.
  EXPECT_EQ(s["downloadedVersion"], JSON({{"id", "862400317"},
                                          {"latest", false},
                                          {"displayVersion", "5.2.1"},
                                          {"releaseDate", "2024-03-12T10:00:00Z"}}));
  ASSERT_EQ(f.runs("download").size(), 1u);
  EXPECT_TRUE(hasPair(f.runs("download")[0], "--external-version-id", "862400317"));

  // Without a version the newest comes, under the plain name.
  f.model.download(kApp, true, true, true);
  ASSERT_TRUE(f.model.downloadSucceeded);
  EXPECT_EQ(fs::path(f.model.stateString("downloadedIPA")).filename(), "app-1000000001.ipa");
  EXPECT_EQ(f.model.stateValue("downloadedVersion"), nullptr);
  // The plain download has exactly two fewer arguments: the "--external-version-id" flag and its
  // value.
  EXPECT_EQ(f.runs("download")[1].size(), f.runs("download")[0].size() - 2);
}

// Each bad ID is checked twice, through versionInfo and through download, and the recorded command
// lines must stay empty.
TEST(ModelVersions, BadVersionIdsAreRefusedWithoutAToolRun) {
  Fixture f;
  f.model.listVersions(kApp);
  // The list is loaded first and its command line cleared, so an unknown ID is judged against the
  // cached list without a further run.
  f.sim.clearCommandLines();
  struct Case {
    std::string versionId;
    std::string message;
  };
  const std::string kEmpty = "Не выбрана версия приложения. Выберите версию из списка.";
  const std::string kDigits =
      "Номер версии должен состоять только из цифр. Выберите версию из списка.";
  const std::string kUnknown =
      "У этого приложения нет такой версии в App Store. Выберите версию из списка.";
  // The cases are empty or blank IDs, any non-digit character including a sign or a decimal point,
  // and digits not in the list, including "0".
  for (const Case& c :
       {Case{"", kEmpty}, Case{"   ", kEmpty}, Case{"abc", kDigits}, Case{"8624a0317", kDigits},
        Case{"-862400317", kDigits}, Case{"862400317.5", kDigits}, Case{"862400318", kUnknown},
        Case{"0", kUnknown}}) {
    EXPECT_EQ(errorOf([&] { f.model.versionInfo(kApp, c.versionId); }), c.message)
        << "'" << c.versionId << "'";
    f.model.download(kApp, true, true, true, c.versionId);
    EXPECT_FALSE(f.model.downloadSucceeded);
    EXPECT_EQ(f.activity(), c.message) << "'" << c.versionId << "'";
    EXPECT_FALSE(f.model.stateBool("isBusy"));
  }
  EXPECT_TRUE(f.sim.commandLines().empty());

  // A malformed id needs no list at all.
  Fixture fresh;
  // A fresh fixture has no cached list, yet the malformed ID is refused before any tool run.
  EXPECT_EQ(errorOf([&] { fresh.model.versionInfo(kApp, "x1"); }), kDigits);
  EXPECT_EQ(fresh.appRuns(), 0u);
}

// Listing versions turns tool refusals into the same flags, messages and sign-out as the download
// does.
TEST(ModelVersions, ListingMeetsTheDownloadsLicenceRefusalAndExpiredSession) {
  {
    // A licence refusal sets licenseRequired but keeps the user signed in.
    Fixture f(JSON{{"download", "license"}});
    EXPECT_FALSE(errorOf([&] { f.model.listVersions(kApp); }).empty());
    EXPECT_TRUE(f.model.stateBool("licenseRequired"));
    EXPECT_TRUE(f.model.stateBool("isAuthenticated"));
  }
  {
    Fixture f(
        {{"download", "unavailable"}, {"customerMessage", "This item is no longer available."}});
    EXPECT_EQ(errorOf([&] { f.model.listVersions(kApp); }),
              "App Store отклонил загрузку. Приложение больше не распространяется в App Store.");
    EXPECT_TRUE(f.model.stateBool("appUnavailable"));
  }
  {
    // An expired session signs out and returns the step to "account".
    Fixture f(JSON{{"versions", "expired"}});
    EXPECT_EQ(errorOf([&] { f.model.listVersions(kApp); }),
              "Сессия входа в Apple ID устарела. Выйдите из Apple ID в Zezaduv58 и войдите заново, "
              "затем повторите установку.");
    EXPECT_FALSE(f.model.stateBool("isAuthenticated"));
    EXPECT_EQ(f.model.stateString("step"), "account");
  }
  {
    // A version whose facts Apple cannot tell fails alone and is asked
    // again next time.
    Fixture f;
    // A failed metadata read is not cached: two calls make two metadata runs, and a different
    // version still answers.
    EXPECT_FALSE(errorOf([&] { f.model.versionInfo(kApp, "862400422"); }).empty());
    EXPECT_FALSE(errorOf([&] { f.model.versionInfo(kApp, "862400422"); }).empty());
    EXPECT_EQ(f.runs("get-version-metadata").size(), 2u);
    EXPECT_EQ(f.model.versionInfo(kApp, "862400530")["displayVersion"], "5.3");
  }
  {
    Fixture f;
    // Without sign-in, the listing is refused before any run. Invalid input is refused as well;
    // only the message's first 20 bytes are compared.
    f.model.set({{"isAuthenticated", false}});
    EXPECT_EQ(errorOf([&] { f.model.listVersions(kApp); }), "Сначала войдите с Apple ID.");
    EXPECT_EQ(errorOf([&] { f.model.listVersions("ссылка на приложение"); }).substr(0, 20),
              std::string("Это не похоже на App Store ID").substr(0, 20));
    EXPECT_EQ(f.appRuns(), 0u);
  }
}

// Five listings run at once against a hanging tool. cancelVersions must end the three running
// queries and the two waiting ones with the stop message, and start no new run.
TEST(ModelVersions, LeavingTheListStopsTheRunningAndWaitingQueries) {
  Fixture f(JSON{{"versions", "hang"}});
  std::vector<std::string> errors(5);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < errors.size(); ++i)
    threads.emplace_back([&, i] { errors[i] = errorOf([&] { f.model.listVersions(kApp); }); });
  // A few run at once; the others wait for a free slot.
  for (int i = 0; i < 500 && f.runs("list-versions").size() < 3; ++i)
    std::this_thread::sleep_for(10ms);
  // The extra 200 ms checks that no fourth run starts while three are hanging.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(f.runs("list-versions").size(), 3u);
  f.model.cancelVersions();
  for (std::thread& t : threads) t.join();
  for (const std::string& e : errors) EXPECT_EQ(e, "Запрос версий остановлен.");
  EXPECT_EQ(f.runs("list-versions").size(), 3u);

  // Later queries run as usual.
  f.sim.scenario({{"apps", {{kApp, demoApp()}}}});
  // The scenario was replaced without the hang, so this listing runs normally and returns all five
  // versions.
  EXPECT_EQ(f.model.listVersions(kApp)["versions"].size(), 5u);
}
