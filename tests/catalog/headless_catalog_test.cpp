/*
 * Runs the built application as a headless process against the reference service, the simulated
 * ipatool and a simulated iPhone, and drives it with JSON requests that replies answer by id. The
 * one test fetches the catalog, installs a seeded entry and checks that the installed-catalog call
 * marks it before and after.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/service/service_fixture.h"
#include "tests/apple/sim_ipatool.h"
#include "tests/devices/sim_devices.h"
#include "tests/support/headless_session.h"
#include "tests/support/simulated_bundle.h"

namespace fs = std::filesystem;

namespace {

// The request shape the headless session reads: a channel, an argument array or object, and an id
// that the reply carries back.
JSON request(const std::string& channel, const JSON& args, long long id) {
  return {{"channel", channel}, {"args", args}, {"id", id}};
}

// The whole application against the reference service, the simulated
// ipatool and the simulated iPhone: a seeded catalog entry is installed in
// one request and then marked as on the phone.
TEST(HeadlessCatalog, SeededEntryInstalledAndMarkedOnThePhone) {
  SimDevices phone;
  // The phone starts with system apps only, so no catalog entry is on it before the install.
  phone.sim.addDevice(
      {.udid = kPhoneA,
       .name = "iPhone Анны",
       .installed = {"com.apple.mobilesafari", "com.apple.Maps", "com.apple.Preferences"}});
  TempTree tree;
  SimIpatool ipatool{tree};
  // The scenario maps App Store id 686449807 to a bundle id, so the installed app can be found on
  // the phone.
  ipatool.scenario(
      {{"apps",
        {{"686449807", {{"bundleId", "ph.telegra.Telegraph"}, {"displayName", "Telegram"}}}}}});
  zztest::ServiceFixture service;
  const std::string app = simulatedBundle(tree.root);
  service.writeServerUrl(tree.root / "bundle");
  fs::create_directories(tree.root / "data" / "vuzur");
  // The session token is written where the application reads it, given XDG_DATA_HOME set to the
  // data folder below.
  std::ofstream(tree.root / "data" / "vuzur" / "backend-session") << service.tokenFor();

  HeadlessSession session(app, tree.root.string(),
                          {{"XDG_DATA_HOME", tree.path("data")},
                           {"TMPDIR", tree.root.string()},
                           {"IPATOOL_SIM_SCENARIO", ipatool.scenarioPath},
                           {"ZEZADUV58_LOOKUP_URL", service.baseUrl() + "lookup"}});
  ASSERT_TRUE(session.started());
  // Waits until the phone is selected, because the install and the installed-catalog calls need a
  // selected device.
  ASSERT_FALSE(
      session.waitState([](const JSON& s) { return s["selectedDeviceID"] == kPhoneA; }).is_null());
  session.send(request("model:appleLogin", {"buyer@example.com", "pw"}, 1));
  ASSERT_EQ(session.waitReply(1)["ok"], true);

  session.send(request("backend:catalog", JSON::array(), 2));
  const JSON catalog = session.waitReply(2);
  ASSERT_EQ(catalog["ok"], true) << catalog;
  JSON telegram;
  JSON entries = JSON::array();
  for (const JSON& e : catalog["data"]["items"]) {
    // Only key, bundles and ids are passed back, the fields that the installed-catalog call reads.
    entries.push_back({{"key", e["key"]}, {"bundles", e["bundles"]}, {"ids", e["ids"]}});
    if (e["key"] == "telegram") telegram = e;
  }
  ASSERT_FALSE(telegram.is_null());

  session.send(request("model:installedCatalog", JSON::array({entries}), 3));
  // Before the install no key is marked.
  EXPECT_EQ(session.waitReply(3)["data"], JSON({{"keys", JSON::array()}}));

  session.send(request(
      "model:installCatalog",
      {{{"key", "telegram"}, {"title", telegram["title"]}, {"appStoreIDs", telegram["ids"]}}}, 4));
  const JSON installed = session.waitReply(4);
  ASSERT_EQ(installed["ok"], true) << installed;

  session.send(request("model:installedCatalog", JSON::array({entries}), 5));
  EXPECT_EQ(session.waitReply(5)["data"], JSON({{"keys", {"telegram"}}}));
  EXPECT_EQ(session.finish(), 0);
  // The service's ledger must hold exactly one install, and it must be completed.
  EXPECT_EQ(service.ledger()["installs"].size(), 1u);
  EXPECT_EQ(service.ledger()["installs"][0]["state"], "completed");
}

}  // namespace
