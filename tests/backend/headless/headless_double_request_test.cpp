// Paid requests asked for twice in a row, as a double click or a page that
// resends would: the second is refused at the bridge while the first is
// queued or running, so nothing is charged twice.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "testing/service/service_fixture.h"
#include "tests/apple/sim_ipatool.h"
#include "tests/devices/sim_devices.h"
#include "tests/service/ledger_check.h"
#include "tests/support/headless_session.h"
#include "tests/support/simulated_bundle.h"

namespace fs = std::filesystem;

namespace {

// Builds one bridge message: the channel, its argument array and an id; the reply carries the same
// id back, which is how waitReply finds it.
JSON request(const std::string& channel, const JSON& args, long long id) {
  return {{"channel", channel}, {"args", args}, {"id", id}};
}

// Counts ledger entries whose kind equals the given string, adding one per match through the bool;
// a ledger without entries gives zero.
size_t countOf(const JSON& ledger, const std::string& kind) {
  size_t n = 0;
  for (const JSON& e : ledger["entries"]) n += e["kind"] == kind;
  return n;
}

// Sends both requests at once and returns their two replies, first and
// second.
std::pair<JSON, JSON> sendTwice(HeadlessSession& session, const std::string& channel,
                                const JSON& args, long long id) {
  // Both requests go out before either reply is awaited, so the second (id + 1) reaches the bridge
  // while the first is still queued or running.
  session.send(request(channel, args, id));
  session.send(request(channel, args, id + 1));
  return {session.waitReply(id), session.waitReply(id + 1)};
}

TEST(HeadlessDoubleRequest, ASecondPaidRequestWhileTheFirstRunsIsRefused) {
  SimDevices phone;
  // A single simulated phone, so the state below can settle on it as the selected device.
  phone.sim.addDevice({.udid = kPhoneA, .name = "iPhone Анны", .installed = {}});
  TempTree tree;
  SimIpatool ipatool{tree};
  ipatool.scenario(
      {{"apps",
        {{"686449807", {{"bundleId", "ph.telegra.Telegraph"}, {"displayName", "Telegram"}}}}}});
  zztest::ServiceFixture service;
  const std::string app = simulatedBundle(tree.root);
  service.writeServerUrl(tree.root / "bundle");
  fs::create_directories(tree.root / "data" / "vuzur");
  // The service token goes into the session file under the data directory before HeadlessSession
  // is built, so it is already there when the application starts.
  std::ofstream(tree.root / "data" / "vuzur" / "backend-session") << service.tokenFor();
  HeadlessSession session(app, tree.root.string(),
                          {{"XDG_DATA_HOME", tree.path("data")},
                           {"HOME", tree.path("home")},
                           {"TMPDIR", tree.root.string()},
                           {"IPATOOL_SIM_SCENARIO", ipatool.scenarioPath},
                           {"ZEZADUV58_LOOKUP_URL", service.baseUrl() + "lookup"}});
  ASSERT_TRUE(session.started());
  // A null state means the wait gave up without the phone ever being selected.
  ASSERT_FALSE(
      session.waitState([](const JSON& s) { return s["selectedDeviceID"] == kPhoneA; }).is_null());
  // Sign in and download first, so the paired requests below run on a session that has both.
  session.send(request("model:appleLogin", {"buyer@example.com", "pw"}, 1));
  ASSERT_EQ(session.waitReply(1)["ok"], true);
  session.send(request("model:download", {"686449807"}, 2));
  ASSERT_EQ(session.waitReply(2)["data"], true);

  const struct {
    const char* channel;
    JSON args;
    const char* refusal;
  } cases[] = {
      {"model:saveIpaToCloud", JSON::array(),
       "Сохранение в кабинет уже идёт. Дождитесь его завершения."},
      {"model:install",
       {{{"appKey", "manual"}, {"appName", "Telegram"}}},
       "Установка уже идёт. Дождитесь её завершения."},
  };
  // Each case takes two ids and id is advanced before the checks, so the refused reply is id - 1:
  // the first case sends 10 and 11, id becomes 12, and the refusal expected has id 11.
  long long id = 10;
  size_t installed = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel);
    const auto [first, second] = sendTwice(session, c.channel, c.args, id);
    id += 2;
    EXPECT_EQ(first["ok"], true) << first;
    // Only a successful first install counts; the save case never adds, because its channel
    // differs.
    installed += first["data"] == true && c.channel == std::string("model:install");
    // The refusal must match this object exactly, so any extra or missing field fails the case.
    EXPECT_EQ(second, JSON({{"type", "rpc"},
                            {"id", id - 1},
                            {"ok", false},
                            {"error", c.refusal},
                            {"kind", "busy"}}));
  }

  // A fetch from the cabinet (here to the Downloads folder, beside the
  // worker) is the same: one at a time.
  session.send(request("model:ipaPackages", JSON::array(), 20));
  // The package list supplies the id of a saved package to fetch twice.
  const JSON list = session.waitReply(20);
  ASSERT_EQ(list["ok"], true) << list;
  ASSERT_FALSE(list["data"]["packages"].empty()) << list;
  const std::string saved = list["data"]["packages"][0].value("id", "");
  const auto [fetched, again] = sendTwice(session, "model:downloadSavedIpa", {saved}, 21);
  EXPECT_EQ(fetched["ok"], true) << fetched;
  EXPECT_EQ(again["error"], "Файл из кабинета уже скачивается. Дождитесь завершения.") << again;

  // Once the first has answered, the same request is accepted again.
  session.send(request("model:install", {{{"appKey", "manual"}, {"appName", "Telegram"}}}, 30));
  const JSON third = session.waitReply(30);
  EXPECT_EQ(third["ok"], true) << third;
  installed += third["data"] == true;
  EXPECT_EQ(session.finish(), 0);

  const JSON ledger = service.ledger();
  // Exactly one save and one fetch are charged, and installs equal the successful ones, so none of
  // the refused requests reached the ledger.
  EXPECT_EQ(countOf(ledger, "ipa_save"), 1u) << ledger;
  EXPECT_EQ(countOf(ledger, "ipa_fetch"), 1u) << ledger;
  EXPECT_EQ(installed, 2u);
  EXPECT_EQ(countOf(ledger, "install"), installed) << ledger;
  expectLedgerConsistent(ledger);
}

}  // namespace
