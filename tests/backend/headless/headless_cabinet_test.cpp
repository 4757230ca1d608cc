#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "platform/byte_count.h"
#include "testing/service/service_fixture.h"
#include "tests/apple/sim_ipatool.h"
#include "tests/devices/sim_devices.h"
#include "tests/service/ledger_check.h"
#include "tests/support/headless_session.h"
#include "tests/support/simulated_bundle.h"

namespace fs = std::filesystem;

namespace {

JSON request(const std::string& channel, const JSON& args, long long id) {
  return {{"channel", channel}, {"args", args}, {"id", id}};
}

std::vector<JSON> entriesOf(const JSON& ledger, const std::string& kind) {
  std::vector<JSON> out;
  for (const JSON& e : ledger["entries"])
    if (e["kind"] == kind) out.push_back(e);
  return out;
}

// The whole application against the reference service, the simulated
// ipatool and the simulated iPhone, signed in to both accounts.
struct Cabinet {
  SimDevices phone;
  TempTree tree;
  SimIpatool ipatool{tree};
  zztest::ServiceFixture service;
  std::string app;

  Cabinet() {
    phone.sim.addDevice({.udid = kPhoneA, .name = "iPhone Анны", .installed = {}});
    ipatool.scenario(
        {{"apps",
          {{"686449807", {{"bundleId", "ph.telegra.Telegraph"}, {"displayName", "Telegram"}}}}}});
    app = simulatedBundle(tree.root);
    service.writeServerUrl(tree.root / "bundle");
    fs::create_directories(tree.root / "data" / "vuzur");
    std::ofstream(tree.root / "data" / "vuzur" / "backend-session") << service.tokenFor();
  }

  std::unique_ptr<HeadlessSession> start(const std::string& retryMs = "") {
    std::map<std::string, std::string> env{{"XDG_DATA_HOME", tree.path("data")},
                                           {"HOME", tree.path("home")},
                                           {"TMPDIR", tree.root.string()},
                                           {"IPATOOL_SIM_SCENARIO", ipatool.scenarioPath},
                                           {"ZEZADUV58_LOOKUP_URL", service.baseUrl() + "lookup"}};
    if (!retryMs.empty()) env["ZEZADUV58_SETTLEMENT_RETRY_MS"] = retryMs;
    return std::make_unique<HeadlessSession>(app, tree.root.string(), env);
  }

  fs::path journal() const { return tree.root / "data" / "vuzur" / "pending-settlements.json"; }

  // Half-fetched files left anywhere the application writes.
  std::vector<fs::path> partials() const {
    std::vector<fs::path> out;
    for (const char* dir : {"data", "home"})
      if (fs::exists(tree.root / dir))
        for (const auto& e : fs::recursive_directory_iterator(tree.root / dir))
          if (e.path().string().ends_with(".tmp")) out.push_back(e.path());
    return out;
  }

  // Signs in to the Apple ID, downloads the app and saves it to the
  // cabinet; the saved package's id.
  std::string downloadAndSave(HeadlessSession& session) {
    EXPECT_TRUE(session.started());
    EXPECT_FALSE(session.waitState([](const JSON& s) { return s["selectedDeviceID"] == kPhoneA; })
                     .is_null());
    session.send(request("model:appleLogin", {"buyer@example.com", "pw"}, 1));
    EXPECT_EQ(session.waitReply(1)["ok"], true);
    session.send(request("model:download", {"686449807"}, 2));
    EXPECT_EQ(session.waitReply(2)["data"], true);

    // The event carries the package the page adds to its list.
    const size_t beforeSave = session.count();
    session.send(request("model:saveIpaToCloud", JSON::array(), 3));
    EXPECT_EQ(session.waitReply(3)["ok"], true);
    const JSON saved = session.waitFor(
        [](const JSON& m) { return m.value("type", "") == "event" && m["channel"] == "ipaSaved"; },
        beforeSave);
    return saved.is_null() ? std::string() : saved["data"].value("id", "");
  }
};

// Saved, listed, fetched back and installed without a second charge; a
// fetch that breaks is refunded.
TEST(HeadlessCabinet, SaveListAndInstallFromTheCabinetChargeOnceEach) {
  Cabinet c;
  auto& service = c.service;
  auto run = c.start();
  HeadlessSession& session = *run;
  const std::string id = c.downloadAndSave(session);
  ASSERT_FALSE(id.empty());

  session.send(request("model:ipaPackages", JSON::array(), 4));
  const JSON list = session.waitReply(4);
  ASSERT_EQ(list["ok"], true) << list;
  bool listed = false;
  for (const JSON& p : list["data"]["packages"]) listed = listed || p["id"] == id;
  EXPECT_TRUE(listed) << list;

  // A fetch cut short: refunded, nothing prepared for install.
  service.armFault({{"path", "ipa/*/download"}, {"method", "GET"}, {"close_after", 1000}});
  const size_t beforeCut = session.count();
  session.send(request("model:installSavedIpa", {id}, 5));
  ASSERT_EQ(session.waitReply(5)["ok"], true);
  const JSON cut = session.waitState(
      [](const JSON& s) { return s["activity"].value("kind", "") == "failure"; }, beforeCut);
  ASSERT_FALSE(cut.is_null());
  EXPECT_EQ(cut["activity"]["message"],
            "Не удалось скачать файл: загрузка прервалась. Деньги вернули на баланс.");

  // The fetch for install, then the install itself: no charge of its own.
  const size_t beforeFetch = session.count();
  session.send(request("model:installSavedIpa", {id}, 6));
  ASSERT_EQ(session.waitReply(6)["ok"], true);
  const JSON ready = session.waitState(
      [](const JSON& s) { return s["step"] == "device" && s["isBusy"] == false; }, beforeFetch);
  ASSERT_FALSE(ready.is_null());
  session.send(request("model:install", {{{"appKey", "manual"}, {"appName", "Telegram"}}}, 7));
  const JSON installed = session.waitReply(7);
  EXPECT_EQ(installed["data"], true) << installed;
  EXPECT_EQ(session.finish(), 0);

  const JSON ledger = service.ledger();
  EXPECT_EQ(entriesOf(ledger, "ipa_save").size(), 1u);
  const auto fetches = entriesOf(ledger, "ipa_fetch");
  ASSERT_EQ(fetches.size(), 2u) << ledger;
  EXPECT_EQ(fetches[0]["state"], "refunded");
  EXPECT_EQ(fetches[1]["state"], "charged");
  EXPECT_TRUE(entriesOf(ledger, "install").empty()) << ledger;
  EXPECT_TRUE(ledger["installs"].empty()) << ledger;
  const auto onPhone = c.phone.sim.installed(kPhoneA);
  EXPECT_NE(std::find(onPhone.begin(), onPhone.end(), "ph.telegra.Telegraph"), onPhone.end());
  expectLedgerConsistent(ledger);
}

// The same app downloaded again is the same file: saving it once more is
// answered "already saved", with no second charge and no second entry.
TEST(HeadlessCabinet, SavingTheSameAppAgainIsAlreadySavedAndFree) {
  Cabinet c;
  auto run = c.start();
  HeadlessSession& session = *run;
  const std::string id = c.downloadAndSave(session);
  ASSERT_FALSE(id.empty());

  // Later than the two-second grain of a zip entry's time: a download that
  // stamped the time would now give other bytes.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  session.send(request("model:download", {"686449807"}, 10));
  EXPECT_EQ(session.waitReply(10)["data"], true);
  const size_t beforeSave = session.count();
  session.send(request("model:saveIpaToCloud", JSON::array(), 11));
  EXPECT_EQ(session.waitReply(11)["ok"], true);
  const JSON saved = session.waitFor(
      [](const JSON& m) { return m.value("type", "") == "event" && m["channel"] == "ipaSaved"; },
      beforeSave);
  ASSERT_FALSE(saved.is_null());
  EXPECT_EQ(saved["data"]["id"], id);
  // The save's own verdict, either way it went.
  const JSON done = session.waitState(
      [](const JSON& s) {
        const std::string message = s["activity"].value("message", "");
        return message.starts_with("Файл уже") || message.starts_with("Готово — файл");
      },
      beforeSave);
  ASSERT_FALSE(done.is_null());
  EXPECT_EQ(done["activity"]["message"], "Файл уже сохранён в вашем кабинете.");

  session.send(request("model:ipaPackages", JSON::array(), 12));
  const JSON list = session.waitReply(12);
  EXPECT_EQ(list["data"]["packages"].size(), 1u) << list;
  EXPECT_EQ(session.finish(), 0);
  const JSON ledger = c.service.ledger();
  EXPECT_EQ(entriesOf(ledger, "ipa_save").size(), 1u) << ledger;
  expectLedgerConsistent(ledger);
}

// A run killed in the middle of a paid fetch: the next start refunds it
// once, and nothing half-fetched is left behind.
TEST(HeadlessCabinet, AFetchCutByAKillIsRefundedAtTheNextStart) {
  Cabinet c;
  {
    auto session = c.start();
    const std::string id = c.downloadAndSave(*session);
    ASSERT_FALSE(id.empty());
    c.service.armFault({{"path", "ipa/*/download"},
                        {"method", "GET"},
                        {"stall_seconds", 30},
                        {"stall_after", 1000}});
    const size_t before = session->count();
    session->send(request("model:installSavedIpa", {id}, 4));
    // Bytes of the fetch itself, not of the earlier download.
    const JSON fetching = session->waitState(
        [](const JSON& s) {
          return s["isDownloading"] == true && s["downloadStage"] == "Получаем файл из кабинета…" &&
                 asU64(s["downloadedBytes"]) >= 1000;
        },
        before);
    ASSERT_FALSE(fetching.is_null());
    session->signal(SIGKILL);
    session->finish();
  }
  ASSERT_EQ(entriesOf(c.service.ledger(), "ipa_fetch").at(0)["state"], "charged");

  auto again = c.start();
  ASSERT_TRUE(again->started());
  JSON fetch;
  for (int i = 0; i < 200; ++i) {
    fetch = entriesOf(c.service.ledger(), "ipa_fetch").at(0);
    if (fetch["state"] != "charged") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(fetch["state"], "refunded");
  EXPECT_EQ(again->finish(), 0);
  EXPECT_EQ(c.service.calls("ipa/*/download/cancel").size(), 1u);
  EXPECT_FALSE(fs::exists(c.tree.root / "data" / "vuzur" / "pending-settlements.json"));
  for (const auto& entry : fs::recursive_directory_iterator(c.tree.root / "data" / "vuzur"))
    EXPECT_FALSE(entry.path().string().ends_with(".tmp")) << entry.path();
  expectLedgerConsistent(c.service.ledger());
}

// The start of a paid fetch charged, but its answer was lost: the charge
// waits in the journal under the key sent with the start, the user is told
// that it may have gone through, and the next start finds the same grant
// by that key (no second charge) and refunds it.
TEST(HeadlessCabinet, AFetchStartWhoseAnswerIsLostIsFoundByItsKeyAndRefunded) {
  Cabinet c;
  {
    auto session = c.start();
    const std::string id = c.downloadAndSave(*session);
    ASSERT_FALSE(id.empty());
    c.service.armFault({{"path", "ipa/*/download/start"}, {"close_after", 0}});
    session->send(request("model:downloadSavedIpa", {id}, 4));
    const JSON reply = session->waitReply(4);
    EXPECT_EQ(reply["ok"], false);
    EXPECT_NE(reply.value("error", "").find("Оплата могла пройти."), std::string::npos) << reply;
    EXPECT_EQ(session->finish(), 0);
  }
  ASSERT_EQ(entriesOf(c.service.ledger(), "ipa_fetch").size(), 1u);
  EXPECT_EQ(entriesOf(c.service.ledger(), "ipa_fetch")[0]["state"], "charged");
  EXPECT_TRUE(fs::exists(c.journal()));

  auto again = c.start();
  ASSERT_TRUE(again->started());
  const JSON told = again->waitState([](const JSON& s) {
    return s["activity"].value("message", "") ==
           "Вернули 10 ₽ за скачивание из кабинета.";
  });
  EXPECT_FALSE(told.is_null());
  EXPECT_EQ(again->finish(), 0);

  const JSON ledger = c.service.ledger();
  const auto fetches = entriesOf(ledger, "ipa_fetch");
  ASSERT_EQ(fetches.size(), 1u) << ledger;
  EXPECT_EQ(fetches[0]["state"], "refunded");
  const JSON starts = c.service.calls("ipa/*/download/start");
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0]["headers"]["Idempotency-Key"], starts[1]["headers"]["Idempotency-Key"]);
  EXPECT_FALSE(fs::exists(c.journal()));
  EXPECT_TRUE(c.partials().empty());
  expectLedgerConsistent(ledger);
}

// A refund the service does not take waits in the journal and goes through
// on its own, with nothing done by the user: the page reads that the money
// is back, then gets the balance.
TEST(HeadlessCabinet, AWaitingRefundGoesThroughOnItsOwn) {
  Cabinet c;
  auto session = c.start("300,1200");
  const std::string id = c.downloadAndSave(*session);
  ASSERT_FALSE(id.empty());
  const int64_t before = c.service.balance();
  c.service.armFault({{"path", "ipa/*/download"}, {"method", "GET"}, {"close_after", 1000}});
  c.service.armFault({{"path", "ipa/*/download/cancel"}, {"status", 503}, {"count", 3}});
  const size_t from = session->count();
  session->send(request("model:downloadSavedIpa", {id}, 4));
  const JSON reply = session->waitReply(4);
  EXPECT_EQ(reply.value("error", ""),
            "Не удалось скачать файл: загрузка прервалась. Деньги вернутся на баланс "
            "автоматически, когда сервер Zezaduv58 ответит.");
  const JSON waiting = session->waitState(
      [](const JSON& s) { return s["pendingSettlements"].value("count", 0) == 1; }, from);
  ASSERT_FALSE(waiting.is_null());
  EXPECT_EQ(waiting["pendingSettlements"]["kinds"], JSON({"ipa_fetch"}));

  const JSON told = session->waitFor(
      [](const JSON& m) {
        return m.value("channel", "") == "state" &&
               m["data"]["activity"].value("message", "") ==
                   "Вернули 10 ₽ за скачивание из кабинета.";
      },
      from);
  ASSERT_FALSE(told.is_null());
  size_t toldAt = 0;
  const auto messages = session->messages();
  for (size_t i = from; i < messages.size(); ++i)
    if (messages[i] == told) toldAt = i;
  const JSON balance =
      session->waitFor([](const JSON& m) { return m.value("channel", "") == "balance"; }, toldAt);
  ASSERT_FALSE(balance.is_null());
  EXPECT_EQ(balance["data"]["balance"], before);
  EXPECT_EQ(session->finish(), 0);
  EXPECT_EQ(entriesOf(c.service.ledger(), "ipa_fetch").at(0)["state"], "refunded");
  EXPECT_EQ(c.service.calls("ipa/*/download/cancel").size(), 4u);
  EXPECT_FALSE(fs::exists(c.journal()));
  EXPECT_TRUE(c.partials().empty());
}

}  // namespace
