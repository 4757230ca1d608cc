// An older version of an app through the whole application: the list, a
// version's facts, its download and its paid install on the simulated
// phone; bad version ids are refused before any tool runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/service/service_fixture.h"
#include "tests/apple/sim_ipatool.h"
#include "tests/devices/sim_devices.h"
#include "tests/service/ledger_check.h"
#include "tests/support/headless_session.h"
#include "tests/support/simulated_bundle.h"

namespace fs = std::filesystem;

namespace {

// The app id appears again in the expected package file name, app-1000000001-<version id>.ipa.
const std::string kApp = "1000000001";
const std::string kBundle = "local.zezaduv58.demo";

JSON request(const std::string& channel, const JSON& args, long long id) {
  return {{"channel", channel}, {"args", args}, {"id", id}};
}

size_t countOf(const JSON& ledger, const std::string& kind) {
  size_t n = 0;
  for (const JSON& e : ledger["entries"]) n += e["kind"] == kind;
  return n;
}

// Versions are built oldest first with ids 862400101 + 100 * i; i = 2 gives 862400301, version
// 5.2.1, the third newest of the five.
JSON demoApp() {
  JSON versions = JSON::array();
  const char* numbers[] = {"4.8", "5.0", "5.2.1", "5.2.2", "5.3"};
  const char* dates[] = {"2023-06-20", "2023-11-02", "2024-03-12", "2024-05-27", "2024-09-16"};
  for (int i = 0; i < 5; ++i)
    versions.push_back({{"id", std::to_string(862400101 + 100 * i)},
                        {"version", numbers[i]},
                        {"releaseDate", std::string(dates[i]) + "T10:00:00Z"}});
  return {{"bundleId", kBundle}, {"displayName", "Демо-приложение"}, {"versions", versions}};
}

// Members are initialised in declaration order, so tree exists before ipatool is built from it,
// and session is created last in the constructor after the phone, scenario, bundle and token are
// in place.
struct Headless {
  SimDevices phone;
  TempTree tree;
  SimIpatool ipatool{tree};
  zztest::ServiceFixture service;
  std::unique_ptr<HeadlessSession> session;

  Headless() {
    phone.sim.addDevice({.udid = kPhoneA, .name = "iPhone Анны", .installed = {}});
    // The ipatool scenario offers kApp with the five versions from demoApp.
    ipatool.scenario({{"apps", {{kApp, demoApp()}}}});
    const std::string app = simulatedBundle(tree.root);
    service.writeServerUrl(tree.root / "bundle");
    fs::create_directories(tree.root / "data" / "vuzur");
    std::ofstream(tree.root / "data" / "vuzur" / "backend-session") << service.tokenFor();
    session = std::make_unique<HeadlessSession>(
        app, tree.root.string(),
        std::map<std::string, std::string>{{"XDG_DATA_HOME", tree.path("data")},
                                           {"HOME", tree.path("home")},
                                           {"TMPDIR", tree.root.string()},
                                           {"IPATOOL_SIM_SCENARIO", ipatool.scenarioPath},
                                           {"ZEZADUV58_LOOKUP_URL", service.baseUrl() + "lookup"}});
  }

  // Returns false at the first step that fails: the session not started, the phone never selected,
  // or the login reply not ok. Login uses id 1, so the tests start their own ids at 2.
  bool signedIn() {
    if (!session->started()) return false;
    if (session->waitState([](const JSON& s) { return s["selectedDeviceID"] == kPhoneA; })
            .is_null())
      return false;
    session->send(request("model:appleLogin", {"buyer@example.com", "pw"}, 1));
    return session->waitReply(1)["ok"] == true;
  }

  // Sends one request and blocks until the reply with the same id arrives.
  JSON ask(const std::string& channel, const JSON& args, long long id) {
    session->send(request(channel, args, id));
    return session->waitReply(id);
  }

  // Counts the ipatool command lines whose first argument is one of the three app commands; empty
  // command lines are skipped. Comparing two counts shows whether any of them ran in between.
  size_t appRuns() const {
    size_t n = 0;
    for (const JSON& args : ipatool.commandLines())
      n += !args.empty() && (args[0] == "download" || args[0] == "list-versions" ||
                             args[0] == "get-version-metadata");
    return n;
  }
};

TEST(HeadlessVersions, PicksTheThirdNewestVersionDownloadsAndInstallsItPaidOnce) {
  Headless h;
  ASSERT_TRUE(h.signedIn());

  const JSON list = h.ask("model:listVersions", {kApp}, 2);
  ASSERT_EQ(list["ok"], true) << list;
  const JSON ids = list["data"]["versions"];
  // The list comes back newest first, so ids[2] is 862400301, the third newest.
  ASSERT_EQ(ids, JSON({"862400501", "862400401", "862400301", "862400201", "862400101"}));

  const JSON info = h.ask("model:versionInfo", {kApp, ids[2]}, 3);
  ASSERT_EQ(info["ok"], true) << info;
  EXPECT_EQ(info["data"], JSON({{"id", "862400301"},
                                {"displayVersion", "5.2.1"},
                                {"releaseDate", "2024-03-12T10:00:00Z"}}));

  const JSON download = h.ask("model:download", {kApp, ids[2]}, 4);
  ASSERT_EQ(download["data"], true) << download;
  // value("isBusy", true) treats a state without isBusy as busy, so only a state that says it is
  // not busy and holds a downloaded version satisfies the wait.
  const JSON state = h.session->waitState(
      [](const JSON& s) { return s["downloadedVersion"].is_object() && !s.value("isBusy", true); });
  ASSERT_FALSE(state.is_null());
  const std::string ipa = state["downloadedIPA"];
  EXPECT_EQ(fs::path(ipa).filename(), "app-1000000001-862400301.ipa");
  EXPECT_EQ(state["downloadedIPAInfo"]["version"], "5.2.1");
  EXPECT_EQ(state["downloadedVersion"]["displayVersion"], "5.2.1");
  // Not the latest, because 5.3 is newer than the chosen 5.2.1.
  EXPECT_EQ(state["downloadedVersion"]["latest"], false);

  const JSON install =
      h.ask("model:install", {{{"appKey", "manual"}, {"appName", "Демо-приложение"}}}, 5);
  ASSERT_EQ(install["ok"], true) << install;
  EXPECT_EQ(install["data"], true) << install;
  EXPECT_EQ(h.phone.sim.installed(kPhoneA), std::vector<std::string>{kBundle});
  // The package that went onto the phone is the chosen version's.
  bool installedThatFile = false;
  // Scans every argument of every recorded device call for the chosen package's file name.
  for (const JSON& call : h.phone.sim.calls())
    for (const JSON& arg : call["args"])
      if (arg.is_string() &&
          arg.get<std::string>().find("app-1000000001-862400301.ipa") != std::string::npos)
        installedThatFile = true;
  EXPECT_TRUE(installedThatFile);
  EXPECT_EQ(h.session->finish(), 0);

  const JSON ledger = h.service.ledger();
  EXPECT_EQ(countOf(ledger, "install"), 1u) << ledger;
  expectLedgerConsistent(ledger);
}

TEST(HeadlessVersions, BadVersionIdsAreRefusedBeforeAnyToolRuns) {
  Headless h;
  ASSERT_TRUE(h.signedIn());
  ASSERT_EQ(h.ask("model:listVersions", {kApp}, 2)["ok"], true);
  // The count is taken after listVersions, so only runs caused by the bad ids below would change
  // it.
  const size_t runs = h.appRuns();
  const struct {
    JSON versionId;
    const char* message;
  } cases[] = {
      {"", "Не выбрана версия приложения. Выберите версию из списка."},
      {"12ab", "Номер версии должен состоять только из цифр. Выберите версию из списка."},
      {"862400301; rm -rf ~",
       "Номер версии должен состоять только из цифр. Выберите версию из списка."},
      {1.5, "Номер версии должен состоять только из цифр. Выберите версию из списка."},
      {"862400302", "У этого приложения нет такой версии в App Store. Выберите версию из списка."},
  };
  long long id = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.versionId.dump());
    const JSON info = h.ask("model:versionInfo", {kApp, c.versionId}, id++);
    EXPECT_EQ(info["ok"], false);
    EXPECT_EQ(info["error"], c.message);
    // The session count from before the download is passed to waitState as its starting point, so
    // the activity message looked for is the one this download produced; several cases share the
    // same message.
    const size_t before = h.session->count();
    const JSON download = h.ask("model:download", {kApp, c.versionId}, id++);
    EXPECT_EQ(download["data"], false) << download;
    EXPECT_FALSE(
        h.session
            ->waitState([&](const JSON& s) { return s["activity"]["message"] == c.message; },
                        before)
            .is_null());
  }
  // Unchanged, so every bad id was refused without running an app command.
  EXPECT_EQ(h.appRuns(), runs);
  EXPECT_EQ(h.session->finish(), 0);
}

}  // namespace
