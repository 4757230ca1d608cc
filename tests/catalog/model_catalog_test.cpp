/*
 * Tests catalog installs and the installed-catalog marks on the model directly, with no separate
 * process. CatalogBench prepares a model that is signed in to both the service and the Apple ID,
 * with one selected phone, and it records every published state so the tests can check passing
 * stages and press cancel at a chosen state. The tests read the results from model state, from the
 * simulated ipatool's command lines, from the store's meta and from the service's ledger and
 * reports.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <thread>

#include "catalog/catalog_entries.h"
#include "testing/service/service_fixture.h"
#include "tests/apple/sim_ipatool.h"
#include "tests/devices/sim_devices.h"
#include "tests/support/model_graph.h"

namespace {

// Apps every simulated phone has, so that its list reads as a list.
const std::vector<std::string> kSystemApps = {"com.apple.mobilesafari", "com.apple.Maps",
                                              "com.apple.Preferences"};

// The default seed plus lookup answers that only a lookup without a country
// gives, for the catalog's second lookup round.
std::string seedWithForeignApp(const TempTree& tree) {
  // The seed is read from the source tree; the added app lists only the "us" country, so only the
  // lookup without a country finds it.
  std::ifstream in(ZZ_SOURCE_DIR "/testing/service/seed.json");
  JSON seed = JSON::parse(in);
  seed["lookup"].push_back({{"trackId", 1000000002},
                            {"bundleId", "com.example.foreign"},
                            {"trackName", "Foreign"},
                            {"fileSizeBytes", "1000"},
                            {"countries", {"us"}}});
  return tree.write("seed.json", seed.dump());
}

// A prepared, signed-in model (service account and Apple ID) against the
// reference service, with the simulated ipatool and one selected simulated
// iPhone.
struct CatalogBench {
  // The service URL, device and token are set before prepare(); login and the state set follow it,
  // and emit is set last, so the recorded states begin with the test's own calls.
  CatalogBench() {
    service.writeServerUrl(tree.path("config"));
    phone.sim.addDevice({.udid = kPhoneA, .name = "iPhone Анны", .installed = kSystemApps});
    phone.aim(graph.devices);
    graph.backend.saveToken(service.tokenFor());
    // Retry pauses are skipped, and the download deadlines are short, so the failing-id cases
    // finish quickly.
    model.session.sleepMs = [](int) {};
    model.downloadTiming = {.startDeadlineMs = 2000, .retryPauseMs = 10, .tickMs = 100};
    model.prepare();
    model.session.login("buyer@example.com", "pw", "", nullptr);
    model.set({{"isAuthenticated", true},
               {"step", "application"},
               {"devices", {{{"id", kPhoneA}, {"name", "iPhone Анны"}}}},
               {"selectedDeviceID", kPhoneA}});
    // States are kept under statesMutex, which sawStage also takes. onState runs while the lock is
    // held, so it must not call sawStage: the mutex is not recursive.
    model.emit = [this](const std::string& channel, const JSON& data) {
      if (channel != "state") return;
      std::lock_guard lock(statesMutex);
      states.push_back(data);
      if (onState) onState(data);
    };
  }

  // The App Store ids the simulated ipatool was asked to download, in order.
  std::vector<std::string> downloads() const {
    // Collects each value after "--app-id", from the ipatool calls whose first argument is
    // "download" only.
    std::vector<std::string> out;
    for (const JSON& args : ipatool.commandLines()) {
      if (args.empty() || args[0] != "download") continue;
      for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--app-id") out.push_back(args[i + 1]);
    }
    return out;
  }
  bool sawStage(const std::string& stage) {
    std::lock_guard lock(statesMutex);
    return std::any_of(states.begin(), states.end(),
                       [&](const JSON& s) { return s["catalogInstallStage"] == stage; });
  }
  JSON installedCatalog(const JSON& entries) { return model.installedCatalog(entries); }

  TempTree tree;
  // The members are built in declaration order: the tree before the seed written into it, the
  // service before the lookup URL taken from it, and the phone before the TMPDIR that points into
  // its folder.
  zztest::ServiceFixture service{{.seed = seedWithForeignApp(tree)}};
  SimIpatool ipatool{tree};
  ScopedEnv lookup{"ZEZADUV58_LOOKUP_URL", service.baseUrl() + "lookup"};
  SimDevices phone;
  ScopedEnv scratch{"TMPDIR", phone.tmp.path().string()};
  ModelGraph graph{tree.path("data"), tree.path("config")};
  Model& model = graph.model;
  std::mutex statesMutex;
  std::vector<JSON> states;
  std::function<void(const JSON&)> onState;
};

TEST(InstallCatalog, FirstIdFailsSecondInstallsAndItsBundleIsRememberedAcrossARestart) {
  CatalogBench b;
  b.ipatool.scenario(
      {{"download", "license"},
       {"downloadFailTimes", 1},
       {"apps", {{"1570960519", {{"bundleId", "com.vk.vkclient"}, {"displayName", "VK"}}}}}});
  // The first id fails its one planned failure, and the second is known to the scenario and
  // installs. "999" must never be tried once an id has succeeded.
  b.model.installCatalog("vk", "ВКонтакте", {"564177498", "1570960519", "999"});

  EXPECT_EQ(b.downloads(), (std::vector<std::string>{"564177498", "1570960519"}));
  const auto apps = b.phone.sim.installed(kPhoneA);
  EXPECT_NE(std::find(apps.begin(), apps.end(), "com.vk.vkclient"), apps.end());
  EXPECT_TRUE(b.sawStage("installing"));
  // Both progress keys are cleared at the end, and the key maps to the installed bundle in the
  // store's meta.
  EXPECT_EQ(b.model.stateValue("installingCatalogKey"), nullptr);
  EXPECT_EQ(b.model.stateValue("catalogInstallStage"), nullptr);
  EXPECT_EQ(b.model.stateValue("installedCatalogKeys"), JSON({"vk"}));
  EXPECT_EQ(b.graph.store.meta()["catalog_bundles"], JSON({{"vk", "com.vk.vkclient"}}));
  EXPECT_EQ(b.service.ledger()["installs"].size(), 1u);

  // After a restart the remembered bundle alone marks the entry.
  ModelGraph again{b.tree.path("data"), b.tree.path("config")};
  b.phone.aim(again.devices);
  again.model.set({{"selectedDeviceID", kPhoneA}});
  EXPECT_EQ(again.model.installedCatalog(JSON::parse(R"([{"key": "vk", "ids": ["12ab"]}])")),
            JSON({{"keys", {"vk"}}}));
}

TEST(InstallCatalog, EveryIdFailingIsReportedOnceWithTheLicenceSheet) {
  CatalogBench b;
  b.ipatool.scenario({{"download", "license"}});
  b.model.installCatalog("telegram", "Telegram", {"686449807", "1000000001"});
  EXPECT_EQ(b.downloads(), (std::vector<std::string>{"686449807", "1000000001"}));
  // With every id failing, the licence sheet is raised and only one report is sent, for the last
  // id tried.
  EXPECT_EQ(b.model.stateValue("licenseRequired"), true);
  const JSON reports = b.service.admin("GET", "reports")["reports"];
  ASSERT_EQ(reports.size(), 1u) << reports;
  EXPECT_EQ(reports[0]["report"]["stage"], "download");
  EXPECT_EQ(reports[0]["report"]["app_id"], "1000000001");
  EXPECT_EQ(b.model.stateValue("installingCatalogKey"), nullptr);
  EXPECT_TRUE(b.service.ledger()["installs"].empty());
}

TEST(InstallCatalog, ACancelBetweenTwoIdsStopsTheWholeInstall) {
  CatalogBench b;
  b.ipatool.scenario({{"download", "license"}});
  // The first download has ended (no download is running any more) when
  // the user presses cancel.
  bool pressed = false;
  // Presses cancel once, when the first download has ended in failure while the install is still
  // running; the press happens inside emit, with statesMutex held.
  b.onState = [&](const JSON& s) {
    if (!pressed && s["isDownloading"] == false && s["activity"]["kind"] == "failure" &&
        s["installingCatalogKey"] == "telegram") {
      pressed = true;
      b.model.cancelDownload();
    }
  };
  b.model.installCatalog("telegram", "Telegram", {"686449807", "1000000001"});
  EXPECT_TRUE(pressed);
  // The cancel stops the second id. No report is sent, the licence flag stays false and
  // downloadCancelled is reset.
  EXPECT_EQ(b.downloads(), (std::vector<std::string>{"686449807"}));
  EXPECT_TRUE(b.service.admin("GET", "reports")["reports"].empty());
  EXPECT_EQ(b.model.stateValue("licenseRequired"), false);
  EXPECT_EQ(b.model.stateValue("installingCatalogKey"), nullptr);
  EXPECT_EQ(b.model.stateValue("catalogInstallStage"), nullptr);
  EXPECT_FALSE(b.model.downloadCancelled);
}

TEST(InstallCatalog, RefusedWhileBusyOrWithoutIds) {
  CatalogBench b;
  // Three refusals in turn: no ids, the model busy, and another key already installing. Each one
  // leaves the state as it was.
  b.model.installCatalog("vk", "VK", {});
  b.model.set({{"isBusy", true}});
  b.model.installCatalog("vk", "VK", {"564177498"});
  b.model.set({{"isBusy", false}, {"installingCatalogKey", "other"}});
  b.model.installCatalog("vk", "VK", {"564177498"});
  EXPECT_TRUE(b.downloads().empty());
  EXPECT_EQ(b.model.stateValue("installingCatalogKey"), "other");
}

TEST(InstalledCatalog, MarksFromTheEntryTheRememberedBundleAndBothLookups) {
  CatalogBench b;
  b.phone.sim.removeDevice(kPhoneA);
  std::vector<std::string> apps = kSystemApps;
  apps.insert(apps.end(), {"com.example.own", "com.example.remembered", "ph.telegra.Telegraph",
                           "com.example.foreign"});
  b.phone.sim.addDevice({.udid = kPhoneA, .installed = apps});
  b.graph.store.setMeta(
      {{"catalog_bundles",
        {{"remembered", "com.example.remembered"}, {"removed", "com.example.gone"}}}});
  // "own" matches by its bundles, and "remembered" by the bundle in meta. "lookup" and "foreign"
  // match through the lookup answers, the second one only without a country. "removed" is not
  // matched because its remembered bundle is not on the phone, and "absent" is not matched at all.
  // The second "own" and the non-object "garbage" add no key.
  const JSON entries = JSON::parse(R"([
      {"key": "own", "bundles": ["com.example.own"], "ids": []},
      {"key": "remembered", "ids": ["12ab"]},
      {"key": "lookup", "bundles": [], "ids": ["686449807"]},
      {"key": "foreign", "ids": ["1234567890123", "1000000002"]},
      {"key": "removed", "bundles": []},
      {"key": "absent", "bundles": ["com.example.absent"], "ids": ["310633997"]},
      {"key": "own", "bundles": ["com.example.own"]},
      "garbage"])");
  EXPECT_EQ(b.installedCatalog(entries),
            JSON({{"keys", {"own", "remembered", "lookup", "foreign"}}}));
  EXPECT_EQ(b.model.stateValue("installedCatalogKeys"),
            JSON({"own", "remembered", "lookup", "foreign"}));
  // One batch with the country, one without for what it left; the ids with
  // letters or 13 digits are never sent.
  std::vector<std::string> queries;
  for (int i = 0; i < 50 && queries.size() < 2; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    queries.clear();
    for (const JSON& call : b.service.calls("/lookup")) queries.push_back(call["query"]);
  }
  // Sorted, because the order in which the two batches arrive is not fixed.
  std::sort(queries.begin(), queries.end());
  EXPECT_EQ(queries, (std::vector<std::string>{"id=1000000002",
                                               "id=686449807,1000000002,310633997&country=ru"}));
}

TEST(InstalledCatalog, NoPhoneBusyAndAFailedList) {
  CatalogBench b;
  const JSON entries = JSON::parse(R"([{"key": "own", "bundles": ["com.apple.Maps"]}])");
  b.model.set({{"isBusy", true}});
  // A busy model answers {"busy": true} instead of a list.
  EXPECT_EQ(b.installedCatalog(entries), JSON({{"busy", true}}));
  b.model.set({{"isBusy", false}});
  EXPECT_EQ(b.installedCatalog(entries), JSON({{"keys", {"own"}}}));

  b.phone.sim.fault("ios", "fail");
  b.phone.sim.fault("ideviceinstaller", "fail");
  // With both listing tools failing, the call answers "list-failed", and the keys from the earlier
  // call are kept.
  EXPECT_EQ(b.installedCatalog(entries), JSON({{"error", "list-failed"}}));
  EXPECT_EQ(b.model.stateValue("installedCatalogKeys"), JSON({"own"}));

  // Entries that are not a list give no keys; with no selected device the call gives none and also
  // clears the state's keys.
  EXPECT_EQ(b.installedCatalog("not a list"), JSON({{"keys", JSON::array()}}));
  b.model.set({{"selectedDeviceID", nullptr}});
  EXPECT_EQ(b.installedCatalog(entries), JSON({{"keys", JSON::array()}}));
  EXPECT_EQ(b.model.stateValue("installedCatalogKeys"), JSON::array());
}

TEST(CatalogEntries, UsableIdsAndCandidates) {
  const JSON entries = JSON::parse(R"([
      {"key": "a", "ids": ["1", "12ab", "1234567890123", "123456789012", "", 5, "1"]},
      {"key": "b", "ids": "1"}, {"ids": ["2"]}, 7])");
  // Only strings of 1 to 12 digits count, once each and in order. "12ab", the 13-digit id, "" and
  // the number 5 are dropped. An entry whose ids is not a list is skipped, and one without a key
  // still contributes.
  EXPECT_EQ(usableIdsOf(entries), (std::vector<std::string>{"1", "123456789012", "2"}));
  // The entry's own bundles come first, without duplicates or non-strings, then the remembered
  // "y", then the lookup bundles of usable ids. "9a" is not usable, so "w" is left out, and "x" is
  // already present, which gives x, y, z.
  EXPECT_EQ(candidateBundles(JSON::parse(R"({"key": "a", "bundles": ["x", "x", 3],
                                             "ids": ["1", "2", "9a"]})"),
                             {{"a", "y"}}, {{"1", "z"}, {"9a", "w"}, {"2", "x"}}),
            (std::vector<std::string>{"x", "y", "z"}));
}

}  // namespace
