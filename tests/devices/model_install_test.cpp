/*
 * Tests the install flow end to end: Model::installApp against a reference service fixture and a
 * simulated phone, the reserve, complete and refund calls it makes, and the settlement journal
 * that carries unsettled operations across failures and restarts. PaidInstallBench builds a
 * signed-in model with one attached, selected phone and a downloaded package already in state.
 * Tests arm service or tool faults, then read the service's call log, its ledger and balance, the
 * phone's app list and the model's activity line. A paid install reserves under a new operation
 * id, transfers the package, checks the phone, then completes or refunds. Whatever stays unsettled
 * waits in model.settlements until settlePending ends it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>

#include "platform/files.h"
#include "testing/service/service_fixture.h"
#include "tests/devices/sim_devices.h"
#include "tests/devices/zip_fixture.h"
#include "tests/support/model_graph.h"

namespace fs = std::filesystem;

namespace {

// The balance the assertions take as the account's start; the logged remainder of 450 is 500 − 50.
constexpr int64_t kSeed = 500;
// The charge per install that the assertions expect the service to take.
constexpr int64_t kPrice = 50;
// The bundle id written into the package and then looked for in the phone's app list.
const char* const kBundle = "com.vk.vkclient";

std::string infoPlist(const std::string& bundleId, const std::string& name) {
  // Values are inserted without XML escaping, so bundle ids and names passed here must not contain
  // "&" or "<".
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
         "<key>CFBundleIdentifier</key><string>" +
         bundleId + "</string>\n<key>CFBundleDisplayName</key><string>" + name +
         "</string>\n</dict></plist>\n";
}

// A signed-in model against the reference service, one simulated iPhone
// attached and selected, and a downloaded package of VK in the state.
struct PaidInstallBench {
  PaidInstallBench() {
    // Writes the fixture's address into the config folder that g is built with, so the model's
    // calls reach the reference service.
    service.writeServerUrl(config.path());
    // The phone's list needs a few apps before it counts as a list.
    phone.sim.addDevice({.udid = kPhoneA,
                         .name = "iPhone Анны",
                         .installed = {"com.apple.mobilesafari", "com.apple.Maps"}});
    // Points the simulated tools at this graph's device layer; it is repeated for every new
    // ModelGraph.
    phone.aim(g.devices);
    g.backend.saveToken(service.tokenFor());
    // Only "balance" payloads are kept, as the plain balance values.
    g.model.emit = [this](const std::string& channel, const JSON& data) {
      if (channel == "balance") balances.push_back(data["balance"]);
    };
    ipa = (phone.tmp / "VK.ipa").string();
    writeZip(ipa, {{"Payload/VK.app/Info.plist", infoPlist(kBundle, "VK")}});
    // With downloadedIPAInfo present, installApp has no need to read the package; one test clears
    // it to force that read.
    g.model.set({{"downloadedIPA", ipa},
                 {"downloadedIPAInfo", {{"bundleID", kBundle}, {"displayName", "VK"}}},
                 {"devices", {{{"id", kPhoneA}, {"name", "iPhone Анны"}}}},
                 {"selectedDeviceID", kPhoneA}});
  }

  bool install(const std::string& key = "vk", const std::string& name = "VK") {
    // The third argument reaches the service as app_id in the reservation body.
    return g.model.installApp(key, name, "564177498");
  }

  std::string activity(const char* field = "message") const {
    // get<std::string> throws if the field is missing or is not a string.
    return g.model.stateValue("activity")[field].get<std::string>();
  }
  // The API paths called so far under a pattern, in order.
  std::vector<std::string> paths(const std::string& pattern = "*") const {
    std::vector<std::string> out;
    for (const auto& c : service.calls(pattern)) out.push_back(c["path"]);
    return out;
  }
  JSON installs() const { return service.ledger()["installs"]; }
  // Counts ledger installs still "reserved", that is, neither completed nor refunded.
  size_t reservedLeft() const {
    size_t n = 0;
    for (const auto& i : installs()) n += i["state"] == "reserved";
    return n;
  }
  bool phoneHasApp() {
    const auto ids = phone.sim.installed(kPhoneA);
    return std::find(ids.begin(), ids.end(), kBundle) != ids.end();
  }

  zztest::ServiceFixture service;
  TempFolder config;
  SimDevices phone;
  // Members are built in declaration order, so config exists before g uses its path. Each bench
  // gets its own temporary data folder.
  ModelGraph g{ModelGraph::makeTempDir(), config.path()};
  std::vector<JSON> balances;
  std::string ipa;
};

// Combining the gtest fixture with the bench lets TEST_F bodies use bench members directly.
class InstallFlow : public ::testing::Test, public PaidInstallBench {};

TEST_F(InstallFlow, PaidInstallReservesInstallsAndCompletes) {
  EXPECT_TRUE(install());
  EXPECT_TRUE(phoneHasApp());

  // Two calls, in order: the reservation at "consume/", then the completion at "consume/complete/"
  // carrying the same operation id and the bundle id.
  const auto calls = service.calls("consume*");
  ASSERT_EQ(calls.size(), 2u);
  const JSON reserve = calls[0]["body"];
  EXPECT_EQ(calls[0]["path"], "consume/");
  EXPECT_EQ(reserve["platform"], "win");
  EXPECT_EQ(reserve["app_key"], "vk");
  EXPECT_EQ(reserve["app_name"], "VK");
  EXPECT_EQ(reserve["app_id"], "564177498");
  EXPECT_EQ(reserve["device_name"], "iPhone Анны");
  EXPECT_EQ(reserve["device_udid"], kPhoneA);
  EXPECT_EQ(reserve["operation_id"].get<std::string>().size(), 36u);
  EXPECT_EQ(calls[1]["path"], "consume/complete/");
  EXPECT_EQ(calls[1]["body"],
            (JSON{{"operation_id", reserve["operation_id"]}, {"bundle_id", kBundle}}));

  EXPECT_EQ(service.balance(), kSeed - kPrice);
  // The balance channel is published twice, both times with 450. The first completed install on
  // the service also raises the developer invitation.
  EXPECT_EQ(balances, (std::vector<JSON>{kSeed - kPrice, kSeed - kPrice}));
  // The service's first completed install asks for the invitation.
  EXPECT_TRUE(g.model.stateBool("showsDeveloperInvite"));
  EXPECT_FALSE(g.model.stateBool("isBusy"));
  EXPECT_EQ(activity(), "Готово — «VK» установлено на iPhone.");
  EXPECT_TRUE(g.model.settlements.empty());
  EXPECT_EQ(g.model.stateValue("pendingSettlements")["count"], 0);
  const std::string log = g.model.stateString("downloadLog");
  EXPECT_NE(log.find("iPhone подтвердил наличие com.vk.vkclient."), std::string::npos);
  EXPECT_NE(log.find("установка зарезервирована, остаток — 450."), std::string::npos);

  // The second install offers no invitation any more; a dismissed sheet
  // stays closed.
  g.model.dismissSheet("developerInvite");
  // The second install charges again, bringing the balance to 400, and raises no invitation.
  EXPECT_TRUE(install());
  EXPECT_FALSE(g.model.stateBool("showsDeveloperInvite"));
  EXPECT_EQ(service.balance(), kSeed - 2 * kPrice);
}

TEST_F(InstallFlow, SuccessTextNamesTheAppAsThePhoneShowsIt) {
  struct Case {
    std::string key, name, message;
  };
  // The success text uses the name the phone shows, the package's display name. Key "bar" with
  // name "Bar" gets the icon hint. Key "manual" gets no hint despite the mismatch. "VK Мессенджер"
  // contains the package name, so it counts as the same app.
  const std::vector<Case> cases = {
      {"bar", "Bar", "Готово. На iPhone ищите значок «VK» — «Bar» установлено под этим именем."},
      {"manual", "Bar", "Готово — «VK» установлено на iPhone."},
      {"vk", "VK Мессенджер", "Готово — «VK» установлено на iPhone."},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(install(c.key, c.name));
    EXPECT_EQ(activity(), c.message) << c.key;
  }
  // Without the info in the state the package itself is read.
  g.model.set({{"downloadedIPAInfo", nullptr}});
  // With the state's info cleared, the package is read and gives the same display name and the
  // same hint.
  EXPECT_TRUE(install("bar", "Bar"));
  EXPECT_EQ(activity(), "Готово. На iPhone ищите значок «VK» — «Bar» установлено под этим именем.");
}

TEST_F(InstallFlow, PreconditionsTouchNeitherTheServerNorThePhone) {
  struct Case {
    std::string name;
    JSON patch;
    bool signedOut;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no package",
       {{"downloadedIPA", nullptr}},
       false,
       "Сначала скачайте приложение и выберите iPhone."},
      {"no phone",
       {{"selectedDeviceID", nullptr}},
       false,
       "Сначала скачайте приложение и выберите iPhone."},
      {"phone gone",
       {{"devices", JSON::array()}},
       false,
       "Сначала скачайте приложение и выберите iPhone."},
      {"busy", {{"isBusy", true}}, false, "Сначала скачайте приложение и выберите iPhone."},
      {"signed out", JSON::object(), true, "Войдите в Zezaduv58 перед установкой."},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh graph built from g's snapshot, so one case's token or flags cannot
    // leak into the next.
    ModelGraph fresh{ModelGraph::makeTempDir(), config.path()};
    phone.aim(fresh.devices);
    fresh.model.set(g.model.snapshot());
    fresh.model.set(c.patch);
    if (!c.signedOut) fresh.backend.saveToken(service.tokenFor());
    // The signed-out case also sets prepaidInstall, which shows that sign-in is required even for
    // an install that needs no charge.
    fresh.model.prepaidInstall = c.signedOut;
    // The busy flag is read before the call, so the last check shows that a refused call leaves
    // isBusy unchanged, and still true in the busy case.
    const bool busy = fresh.model.stateBool("isBusy");
    EXPECT_FALSE(fresh.model.installApp("vk", "ВКонтакте", "1")) << c.name;
    EXPECT_EQ(fresh.model.stateValue("activity")["message"], c.message) << c.name;
    EXPECT_EQ(fresh.model.stateBool("isBusy"), busy) << c.name;
  }
  // Across all cases, no reservation reached the service and no "ios" call reached the phone.
  EXPECT_TRUE(service.calls("consume*").empty());
  EXPECT_TRUE(phone.sim.calls("ios").empty());
}

// The message for an install that began but did not finish: keep the phone unlocked, lift the
// install restriction, look on the phone, and retry.
const char* const kUnfinished =
    "Установка началась, но не завершилась. Держите iPhone разблокированным всё время установки "
    "и отключите ограничения (Настройки → Экранное время → Контент и конфиденциальность → "
    "Установка приложений → Разрешить). Проверьте, не появилось ли приложение на телефоне, и "
    "повторите.";

// Each way the paid install can fail settles the reservation exactly once
// and leaves the balance equal to the seed less the installs that reached
// the phone.
TEST_F(InstallFlow, EveryFailureSettlesOnce) {
  struct Case {
    std::string name;
    std::function<void(PaidInstallBench&)> arrange;
    std::vector<std::string> calls;  // consume paths in order
    std::string settled;             // the ledger's last state
    std::string message;
  };
  const std::vector<Case> cases = {
      {"install tool fails",
       [](PaidInstallBench& f) {
         // Both install tools are made to fail, so no fallback remains.
         f.phone.sim.fault("ios", "fail");
         f.phone.sim.fault("ideviceinstaller", "fail");
       },
       {"consume/", "consume/refund/"},
       "refunded",
       ""},
      {"tool exits 0 after a failed transfer",
       [](PaidInstallBench& f) {
         // An exit code of 0 alone does not count as success; the transfer's own failure decides.
         f.phone.sim.fault("ios", "exit0-failed-transfer");
         f.phone.sim.fault("ideviceinstaller", "exit0-failed-transfer");
       },
       {"consume/", "consume/refund/"},
       "refunded",
       ""},
      // go-ios's standing notice about its agent ("… for ios17+") must not
      // turn every failure into the iPhone-connection message.
      {"go-ios refuses, the installer's transfer breaks off",
       [](PaidInstallBench& f) {
         f.phone.sim.fault("ios", "error-log");
         f.phone.sim.fault("ideviceinstaller", "exit0-failed-transfer");
       },
       {"consume/", "consume/refund/"},
       "refunded",
       "Не удалось передать приложение на iPhone. Разблокируйте телефон и держите "
       "разблокированным, переподключите кабель напрямую (без USB-хаба) и попробуйте снова. Если "
       "не помогает — проверьте, что на iPhone есть свободное место."},
      // ideviceinstaller exits 0 when the phone goes mid-install.
      {"phone unplugged mid-install, ideviceinstaller 1.1.1",
       [](PaidInstallBench& f) {
         f.phone.sim.fault("ios", "error-log");
         f.phone.sim.fault("ideviceinstaller", "unplug");
       },
       {"consume/", "consume/refund/"},
       "refunded",
       kUnfinished},
      {"phone unplugged mid-install, ideviceinstaller 1.2.0",
       [](PaidInstallBench& f) {
         f.phone.sim.fault("ios", "error-log");
         f.phone.sim.version("ideviceinstaller", "1.2.0");
         f.phone.sim.fault("ideviceinstaller", "unplug");
       },
       {"consume/", "consume/refund/"},
       "refunded",
       kUnfinished},
      {"no install tool",
       [](PaidInstallBench& f) {
         // Even with every tool gone, a reservation is made first and then refunded, so the tools
         // are looked up only after reserving.
         for (const char* t : zztest::SimIphone::kTools) f.phone.sim.removeTool(t);
       },
       {"consume/", "consume/refund/"},
       "refunded",
       "Компоненты для установки на iPhone не найдены. Переустановите Zezaduv58."},
      {"phone unplugged after the reservation",
       [](PaidInstallBench& f) { f.phone.sim.removeDevice(kPhoneA); },
       {"consume/", "consume/refund/"},
       "refunded",
       ""},
  };
  for (const auto& c : cases) {
    PaidInstallBench f;
    c.arrange(f);
    const bool ok = f.install();
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ok);
    EXPECT_EQ(f.paths("consume*"), c.calls);
    ASSERT_EQ(f.installs().size(), 1u);
    EXPECT_EQ(f.installs()[0]["state"], c.settled);
    // No case in this table settles as "completed", so each must leave the full seed.
    EXPECT_EQ(f.service.balance(), c.settled == "completed" ? kSeed - kPrice : kSeed);
    EXPECT_EQ(f.phoneHasApp(), c.settled == "completed");
    EXPECT_TRUE(f.paths("install/failed/").empty());
    EXPECT_TRUE(f.g.model.settlements.empty());
    EXPECT_EQ(f.activity("kind"), "failure");
    // An empty expected message means only the failure kind is checked for that case.
    if (!c.message.empty()) {
      EXPECT_EQ(f.activity(), c.message);
    }
    EXPECT_FALSE(f.g.model.stateBool("isBusy"));
    // Every case made exactly one refund call; the user's text travels in its error field.
    const JSON refund = f.service.calls("consume/refund/")[0]["body"];
    // The refund carries the message the user sees.
    EXPECT_EQ(refund["error"], f.activity());
  }
}

// The app reached the phone: whatever the confirmation answers, the user
// reads a success and is never asked to pay again; a confirmation that
// does not go through twice is left to the journal, which completes it.
TEST_F(InstallFlow, AnInstallWhoseConfirmationFailsIsStillASuccess) {
  struct Case {
    std::string name;
    int failures;
    std::string message;
    bool pending;
  };
  const std::vector<Case> cases = {
      {"confirmed at the second try", 1, "Готово — «VK» установлено на iPhone.", false},
      {"confirmation left to the journal", 2,
       "Готово — «VK» установлено на iPhone. Оплата будет подтверждена автоматически.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PaidInstallBench f;
    // count limits how many completion calls fail: one failure lets the retry through, two leave
    // the completion to the journal.
    f.service.armFault({{"path", "consume/complete/"}, {"status", 503}, {"count", c.failures}});
    EXPECT_TRUE(f.install());
    EXPECT_EQ(f.activity("kind"), "success");
    EXPECT_EQ(f.activity(), c.message);
    EXPECT_EQ(f.g.model.stateValue("lastInstall"),
              (JSON{{"bundleID", kBundle}, {"deviceID", kPhoneA}, {"paymentPending", c.pending}}));
    // Tried again without the bundle id.
    if (!c.pending) {
      // The retry body holds only the operation id.
      EXPECT_EQ(f.service.calls("consume/complete/")[1]["body"].size(), 1u);
    }
    EXPECT_EQ(f.g.model.settlements.entries().size(), c.pending ? 1u : 0u);
    // settlePending completes a pending entry; in neither case is a refund ever asked for.
    f.g.model.settlePending();
    EXPECT_TRUE(f.g.model.settlements.empty());
    ASSERT_EQ(f.installs().size(), 1u);
    EXPECT_EQ(f.installs()[0]["state"], "completed");
    EXPECT_EQ(f.service.balance(), kSeed - kPrice);
    EXPECT_TRUE(f.service.calls("consume/refund/").empty());
  }
}

TEST_F(InstallFlow, RefusedReservationShowsTheServiceMessageAndSettlesNothing) {
  // This account's reservation is refused. The service's text is shown, no journal entry remains,
  // and the phone is never touched.
  g.backend.saveToken(service.tokenFor("empty@zezaduv58.local"));
  EXPECT_FALSE(install());
  EXPECT_EQ(activity(),
            "Недостаточно средств на балансе. Пополните баланс, чтобы установить приложение.");
  EXPECT_EQ(paths("consume*"), std::vector<std::string>{"consume/"});
  EXPECT_TRUE(paths("install/failed/").empty());
  EXPECT_TRUE(g.model.settlements.empty());
  EXPECT_TRUE(phone.sim.calls("ios").empty());
}

// The prepaid path sends no consume call. On success it deletes the package file, clears both
// package fields and resets prepaidInstall.
TEST_F(InstallFlow, PrepaidPackageIsInstalledWithoutChargeAndRemoved) {
  g.model.prepaidInstall = true;
  EXPECT_TRUE(install());
  EXPECT_TRUE(paths("consume*").empty());
  EXPECT_FALSE(fs::exists(ipa));
  EXPECT_TRUE(g.model.stateValue("downloadedIPA").is_null());
  EXPECT_TRUE(g.model.stateValue("downloadedIPAInfo").is_null());
  EXPECT_FALSE(g.model.prepaidInstall);
  EXPECT_EQ(service.balance(), kSeed);
}

TEST_F(InstallFlow, FailedPrepaidInstallIsReportedOnceAndKeepsTheFile) {
  g.model.prepaidInstall = true;
  phone.sim.fault("ios", "fail");
  phone.sim.fault("ideviceinstaller", "fail");
  EXPECT_FALSE(install());
  EXPECT_TRUE(paths("consume*").empty());
  // A failed prepaid install files exactly one report, read here through the admin route, holding
  // the stage, app key, device and the message shown. The file stays for a retry.
  const JSON reports = service.admin("GET", "reports")["reports"];
  ASSERT_EQ(reports.size(), 1u);
  const JSON report = reports[0]["report"];
  EXPECT_EQ(report["stage"], "install");
  EXPECT_EQ(report["app_key"], "vk");
  EXPECT_EQ(report["device_name"], "iPhone Анны");
  EXPECT_EQ(report["device_udid"], kPhoneA);
  EXPECT_EQ(report["error"], activity());
  EXPECT_TRUE(fs::exists(ipa));
  EXPECT_FALSE(g.model.prepaidInstall);
}

// The server acted but its answer was lost: the journal, written before
// the call, holds the money until the next settlement refunds it.
TEST_F(InstallFlow, ReservationWithALostAnswerIsRefundedFromTheJournal) {
  // close_after 0 drops the connection after the server has acted. The server keeps the
  // reservation, and the journal keeps a "reserving" entry with the same operation id.
  service.armFault({{"path", "consume/"}, {"close_after", 0}});
  EXPECT_FALSE(install());
  EXPECT_EQ(activity(), "Нет связи с сервером Zezaduv58. Проверьте подключение к интернету.");
  EXPECT_EQ(reservedLeft(), 1u);
  const JSON entries = g.model.settlements.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["stage"], "reserving");
  EXPECT_EQ(entries[0]["operation_id"], installs()[0]["operation_id"]);
  EXPECT_EQ(g.model.stateValue("pendingSettlements")["count"], 1);
  EXPECT_TRUE(phone.sim.calls("ios").empty());

  // One pass refunds it: nothing stays reserved and the balance is back to the seed.
  g.model.settlePending();
  EXPECT_EQ(reservedLeft(), 0u);
  EXPECT_EQ(service.balance(), kSeed);
  EXPECT_TRUE(g.model.settlements.empty());
  EXPECT_EQ(g.model.stateValue("pendingSettlements")["count"], 0);
}

TEST_F(InstallFlow, SettlementCallsThatFailWaitInTheJournal) {
  struct Case {
    std::string name;
    std::function<void(PaidInstallBench&)> arrange;
    std::string stage, settled;
    JSON pending;
  };
  // Refund answers of 503, a dropped connection, an HTML 404, an empty 409 and a JSON 410 all
  // leave the entry at "refunding". A completion failing twice leaves it at "installed", and the
  // install still returns true.
  const std::vector<Case> cases = {
      {"refund answered 503",
       [](PaidInstallBench& f) {
         f.phone.sim.fault("ios", "fail");
         f.phone.sim.fault("ideviceinstaller", "fail");
         f.service.armFault({{"path", "consume/refund/"}, {"status", 503}});
       },
       "refunding",
       "refunded",
       {{"count", 1}, {"refundRub", kPrice}}},
      {"refund cut after the server acted",
       [](PaidInstallBench& f) {
         f.phone.sim.fault("ios", "fail");
         f.phone.sim.fault("ideviceinstaller", "fail");
         f.service.armFault({{"path", "consume/refund/"}, {"close_after", 0}});
       },
       "refunding",
       "refunded",
       {{"count", 1}, {"refundRub", kPrice}}},
      {"refund answered by a proxy's page 404",
       [](PaidInstallBench& f) {
         f.phone.sim.fault("ios", "fail");
         f.phone.sim.fault("ideviceinstaller", "fail");
         f.service.armFault({{"path", "consume/refund/"},
                             {"status", 404},
                             {"body", "<html><body>404 Not Found</body></html>"},
                             {"content_type", "text/html"}});
       },
       "refunding",
       "refunded",
       {{"count", 1}, {"refundRub", kPrice}}},
      {"refund answered by a proxy's empty 409",
       [](PaidInstallBench& f) {
         f.phone.sim.fault("ios", "fail");
         f.phone.sim.fault("ideviceinstaller", "fail");
         f.service.armFault({{"path", "consume/refund/"}, {"status", 409}, {"body", ""}});
       },
       "refunding",
       "refunded",
       {{"count", 1}, {"refundRub", kPrice}}},
      {"refund answered 410 with a JSON body",
       [](PaidInstallBench& f) {
         f.phone.sim.fault("ios", "fail");
         f.phone.sim.fault("ideviceinstaller", "fail");
         f.service.armFault({{"path", "consume/refund/"}, {"status", 410}, {"body", "{}"}});
       },
       "refunding",
       "refunded",
       {{"count", 1}, {"refundRub", kPrice}}},
      {"completion answered 502 twice",
       [](PaidInstallBench& f) {
         f.service.armFault({{"path", "consume/complete/"}, {"status", 502}, {"count", 2}});
       },
       "installed",
       "completed",
       {{"count", 1}, {"refundRub", 0}}},
  };
  for (const auto& c : cases) {
    PaidInstallBench f;
    c.arrange(f);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(f.install(), c.settled == "completed");
    const JSON entries = f.g.model.settlements.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["stage"], c.stage);
    // The summary's refundRub is the price for a pending refund and 0 for a pending completion.
    // kinds and otherAccount are the same for every case.
    JSON pending = c.pending;
    pending["kinds"] = {"install"};
    pending["otherAccount"] = 0;
    EXPECT_EQ(f.g.model.stateValue("pendingSettlements"), pending);

    // The next start of the application settles it with the same id.
    ModelGraph restarted{f.g.data, f.config.path()};
    f.phone.aim(restarted.devices);
    restarted.model.settlePending();
    EXPECT_TRUE(restarted.model.settlements.empty());
    ASSERT_EQ(f.installs().size(), 1u);
    EXPECT_EQ(f.installs()[0]["state"], c.settled);
    EXPECT_EQ(f.service.balance(), c.settled == "completed" ? kSeed - kPrice : kSeed);
  }
}

// A run killed during the transfer: the phone's list decides. Entries the
// server no longer holds open end too.
TEST_F(InstallFlow, JournalLeftByAKilledRunIsSettledAtTheNextStart) {
  const std::string token = service.tokenFor();
  // Reservations are made directly through the service API, as a run killed afterwards would leave
  // them.
  auto reserve = [&](const std::string& op) {
    service.api("POST", "consume/", {{"operation_id", op}, {"device_udid", kPhoneA}}, token);
  };
  reserve("op-on-phone");
  reserve("op-not-on-phone");
  reserve("op-before-install");
  reserve("op-completed");
  service.api("POST", "consume/complete/", {{"operation_id", "op-completed"}}, token);
  // The package is put on the phone and the simulator state is saved, so later listings see it.
  phone.sim.state()["devices"][0]["installed"] = {kBundle, "com.apple.mobilesafari",
                                                  "com.apple.Maps"};
  phone.sim.save();
  // Entries record the phone as not holding the app before the transfer, so finding it afterwards
  // proves the install.
  auto entry = [&](const std::string& op, const std::string& stage, const std::string& bundle) {
    g.model.settlements.record({{"operation_id", op},
                                {"stage", stage},
                                {"bundle_id", bundle},
                                {"device_udid", kPhoneA},
                                {"phone_before", {{"present", false}, {"version", ""}}},
                                {"amount", kPrice},
                                {"reason", ""}});
  };
  entry("op-on-phone", "installing", kBundle);
  entry("op-not-on-phone", "installing", "com.example.absent");
  entry("op-before-install", "reserved", kBundle);
  entry("op-completed", "refunding", kBundle);  // 409: settled the other way
  entry("op-unknown", "reserving", kBundle);    // 404 for long: never reached the server
  // A second record for the same operation id updates that entry. Here it marks op-unknown as
  // unknown since an hour ago, long enough to be dropped.
  g.model.settlements.record({{"operation_id", "op-unknown"},
                              {"unknown_since", static_cast<int64_t>(std::time(nullptr)) - 3600}});

  g.model.settlePending();
  EXPECT_TRUE(g.model.settlements.empty());
  std::map<std::string, std::string> states;
  for (const auto& i : installs()) states[i["operation_id"]] = i["state"];
  EXPECT_EQ(states, (std::map<std::string, std::string>{{"op-on-phone", "completed"},
                                                        {"op-not-on-phone", "refunded"},
                                                        {"op-before-install", "refunded"},
                                                        {"op-completed", "completed"}}));
  // Two installs stay charged, op-on-phone and the one already completed; the others are refunded,
  // leaving 400.
  EXPECT_EQ(service.balance(), kSeed - 2 * kPrice);
  EXPECT_EQ(g.model.stateValue("pendingSettlements")["count"], 0);
}

TEST_F(InstallFlow, SignedOutSettlementWaitsForTheToken) {
  g.model.settlements.record({{"operation_id", "op"}, {"stage", "reserved"}, {"amount", 50}});
  // With an empty token nothing is sent. The entry stays, and the summary counts it with its 50 to
  // refund.
  g.backend.saveToken("");
  g.model.settlePending();
  EXPECT_EQ(g.model.settlements.entries().size(), 1u);
  EXPECT_EQ(g.model.stateValue("pendingSettlements")["count"], 1);
  EXPECT_EQ(g.model.stateValue("pendingSettlements")["refundRub"], 50);
  EXPECT_TRUE(service.calls("consume*").empty());
}

// A transfer cut short is confirmed only when the phone's list proves it;
// an app that was on the phone before the transfer proves nothing.
TEST_F(InstallFlow, ACutTransferIsConfirmedOnlyWhenTheListProvesIt) {
  // The flow notes what the phone held before the transfer: here VK, at the
  // version the simulated phone lists.
  phone.sim.state()["devices"][0]["installed"] = {kBundle, "com.apple.mobilesafari",
                                                  "com.apple.Maps"};
  phone.sim.save();
  // The transfer is cut short and the refund answered 503, so the entry stays with the
  // phone_before value captured earlier.
  phone.sim.fault("ios", "exit0-failed-transfer");
  phone.sim.fault("ideviceinstaller", "exit0-failed-transfer");
  service.armFault({{"path", "consume/refund/"}, {"status", 503}});
  EXPECT_FALSE(install());
  JSON entries = g.model.settlements.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["phone_before"], (JSON{{"present", true}, {"version", "1.0"}}));
  const std::string op = entries[0]["operation_id"];
  // Killed during the transfer, as a crash would leave it.
  g.model.settlements.record({{"operation_id", op}, {"stage", "installing"}});

  const std::string token = service.tokenFor();
  // Outcomes: absent before and present now completes. Present before at an older version, 0.9,
  // also completes. An unknown before state refunds, as does an app missing now. The same version
  // before and after, 1.0, refunds and is logged.
  auto reserved = [&](const std::string& id, const std::string& bundle, const JSON& before) {
    service.api("POST", "consume/", {{"operation_id", id}, {"device_udid", kPhoneA}}, token);
    g.model.settlements.record({{"operation_id", id},
                                {"stage", "installing"},
                                {"bundle_id", bundle},
                                {"device_udid", kPhoneA},
                                {"version", "1.0"},
                                {"phone_before", before},
                                {"amount", kPrice}});
  };
  reserved("op-fresh", kBundle, {{"present", false}, {"version", ""}});
  reserved("op-older-before", kBundle, {{"present", true}, {"version", "0.9"}});
  reserved("op-before-unknown", kBundle, nullptr);
  reserved("op-not-there", "com.example.absent", {{"present", false}, {"version", ""}});

  g.model.settlePending();
  EXPECT_TRUE(g.model.settlements.empty());
  std::map<std::string, std::string> states;
  for (const auto& i : installs()) states[i["operation_id"]] = i["state"];
  EXPECT_EQ(states, (std::map<std::string, std::string>{{op, "refunded"},
                                                        {"op-fresh", "completed"},
                                                        {"op-older-before", "completed"},
                                                        {"op-before-unknown", "refunded"},
                                                        {"op-not-there", "refunded"}}));
  const std::string log = g.model.stateString("downloadLog");
  EXPECT_NE(log.find("приложение было на iPhone ещё до установки (версия 1.0, теперь 1.0)"),
            std::string::npos)
      << log;
}

// A reservation whose answer was lost may reach the server after a pass
// asked for its refund: the 404 of that pass does not end the entry, the
// next pass refunds it; only a reservation unknown for long is dropped.
TEST_F(InstallFlow, AReservationThatReachesTheServerLateIsStillRefunded) {
  g.model.settlements.record(
      {{"operation_id", "op-late"}, {"kind", "install"}, {"stage", "reserving"}, {"amount", 50}});
  // The refund attempt finds nothing on the server, so the entry stays and gets an integer
  // unknown_since timestamp.
  g.model.settlePending();
  ASSERT_EQ(g.model.settlements.entries().size(), 1u);
  EXPECT_TRUE(g.model.settlements.entries()[0]["unknown_since"].is_number_integer());

  // The late reservation now exists on the server, and the next pass refunds it.
  service.api("POST", "consume/", {{"operation_id", "op-late"}}, service.tokenFor());
  EXPECT_EQ(reservedLeft(), 1u);
  g.model.settlePending();
  EXPECT_TRUE(g.model.settlements.empty());
  EXPECT_EQ(reservedLeft(), 0u);
  EXPECT_EQ(service.balance(), kSeed);

  g.model.settlements.record({{"operation_id", "op-never"},
                              {"stage", "reserving"},
                              {"unknown_since", static_cast<int64_t>(std::time(nullptr)) - 601}});
  g.model.settlePending();
  EXPECT_TRUE(g.model.settlements.empty());
}

// One answer, one send: what the service answered without settling waits
// for the retry timer, not for the next answered call of the same run.
TEST_F(InstallFlow, AnAnsweredEntryIsNotSentAgainByTheNextAnsweredCall) {
  g.model.settlements.record({{"operation_id", "op-unknown"}, {"stage", "reserving"}});
  // Only settlePending(true) sends again; the false calls in between skip an entry that has
  // already been answered.
  g.model.settlePending(true);
  EXPECT_EQ(service.calls("consume/refund/").size(), 1u);
  g.model.settlePending(false);
  g.model.settlePending(false);
  EXPECT_EQ(service.calls("consume/refund/").size(), 1u);
  g.model.settlePending(true);
  EXPECT_EQ(service.calls("consume/refund/").size(), 2u);
  EXPECT_EQ(g.model.settlements.entries().size(), 1u);
}

// A refund is asked for with the session of the account that paid; after
// a switch to another account it waits, and the page is told so, until
// the first account signs in again.
TEST_F(InstallFlow, AnotherAccountsRefundWaitsForItsOwnSession) {
  phone.sim.fault("ios", "fail");
  phone.sim.fault("ideviceinstaller", "fail");
  service.armFault({{"path", "consume/refund/"}, {"status", 503}});
  EXPECT_FALSE(install());
  ASSERT_EQ(g.model.settlements.entries().size(), 1u);
  // The entry records the paying account, so a refund is attempted only under that account's
  // session.
  EXPECT_FALSE(g.model.settlements.entries()[0]["account"].get<std::string>().empty());

  g.backend.saveToken(service.tokenFor("anna@example.com"));
  g.model.settlePending();
  EXPECT_EQ(service.calls("consume/refund/").size(), 1u);
  EXPECT_EQ(reservedLeft(), 1u);
  // Under another account, no new refund call is made, and the page is told that one refund
  // belongs to another account.
  EXPECT_EQ(g.model.stateValue("pendingSettlements")["otherAccount"], 1);

  g.backend.saveToken(service.tokenFor());
  g.model.settlePending();
  EXPECT_TRUE(g.model.settlements.empty());
  EXPECT_EQ(reservedLeft(), 0u);
  EXPECT_EQ(service.balance(), kSeed);
  EXPECT_EQ(g.model.stateValue("pendingSettlements")["otherAccount"], 0);
  // Once the paying account is back, the refund goes through, the activity reports the 50
  // returned, and the restored balance is published.
  EXPECT_EQ(
      activity(),
      "Вернули 50 ₽ за установку, которая не завершилась.");
  EXPECT_EQ(balances.back(), kSeed);
}

}  // namespace
