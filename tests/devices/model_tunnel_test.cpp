/*
 * Tests how the model's tunnel start reads go-ios tunnel output and turns it into a user-facing
 * activity, log lines and the isStartingTunnel flag. Each test builds a fresh TunnelModel, which
 * wires simulated devices into a ModelGraph, copies the simulated go-ios into the toolchain's bin
 * folder and records every published "state". The test calls startTunnel and then checks three
 * things: the snapshot, which go-ios subcommands were run, and what was left on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "apple/toolchain.h"
#include "tests/devices/sim_devices.h"
#include "tests/support/model_graph.h"

namespace fs = std::filesystem;

namespace {

// A model whose go-ios is the simulated one, in its tools folder, with
// quick looks at the tunnel log.
struct TunnelModel {
  // Set-up order matters: a device must exist and the simulator must be aimed at the graph's
  // devices before any go-ios call. The bin folder is created before copy_file, which would
  // otherwise fail.
  TunnelModel() {
    phones.sim.addDevice({.udid = kPhoneA});
    phones.aim(graph.devices);
    fs::create_directories(graph.toolchain.binDir());
    fs::copy_file(phones.sim.goIosPath(), goIos());
    // A short poll interval keeps the tests that wait for the full period quick.
    graph.model.tunnelPollMs = 50;
    // Only "state" publications are kept, so everStarting sees each intermediate flag value, not
    // just the final snapshot.
    graph.model.emit = [this](const std::string& channel, const JSON& data) {
      if (channel == "state") published.push_back(data);
    };
  }

  fs::path goIos() const { return fs::path(graph.toolchain.goIosPath()); }
  JSON activity() const { return graph.model.snapshot()["activity"]; }
  std::string log() const { return graph.model.snapshot()["downloadLog"].dump(); }
  // Counts simulated go-ios runs of the form "tunnel <second>". The args.size() check guards
  // against calls with fewer than two arguments.
  size_t runs(const std::string& second) const {
    size_t n = 0;
    for (const auto& args : phones.argsOf("ios"))
      if (args.size() > 1 && args[0] == "tunnel" && args[1] == second) ++n;
    return n;
  }
  // True if any published state ever had isStartingTunnel set, even though it is cleared again by
  // the end.
  bool everStarting() const {
    for (const JSON& s : published)
      if (s["isStartingTunnel"] == true) return true;
    return false;
  }

  SimDevices phones;
  ModelGraph graph;
  std::vector<JSON> published;
};

JSON activity(const char* kind, const std::string& message) {
  return {{"kind", kind}, {"message", message}};
}

TEST(StartTunnel, OutcomesFromTheTunnelLog) {
  // Each case pairs a simulated go-ios fault with the expected activity and fragments that must
  // appear in the download log. A null fault means a clean start.
  const struct {
    const char* name;
    const char* fault;
    JSON activity;
    std::vector<std::string> logged;
    // Cases that stop early end the wait before the poll budget runs out. The others run every
    // readiness check.
    bool stopsEarly;
  } cases[] = {
      {"ready",
       nullptr,
       activity("success", "Туннель для iOS 17+ запущен. Теперь нажмите «Установить»."),
       {"Zezaduv58: туннель активен. Нажмите «Установить».",
        "Zezaduv58: запускаем туннель go-ios (userspace, без прав администратора)…"},
       true},
      {"port held by an old process",
       "tunnel-bind",
       activity("failure",
                "Связь с iPhone занята зависшим процессом от прошлого запуска. Перезагрузите "
                "компьютер и попробуйте снова."),
       {"Zezaduv58: порт туннеля занят старым процессом. Ответ go-ios:", "address already in use"},
       true},
      {"panic",
       "tunnel-panic",
       activity("failure",
                "Не удалось установить связь с iPhone (нужна для iOS 17 и новее). Переподключите "
                "кабель, разблокируйте iPhone, нажмите «Доверять» и попробуйте снова." +
                    kDetailsHint),
       {"Zezaduv58: туннель НЕ поднялся. Ответ go-ios:", "panic: runtime error"},
       true},
      {"still starting after the wait",
       "tunnel-slow",
       activity("success", "Туннель запускается. Через пару секунд нажмите «Установить»."),
       {"Zezaduv58: go-ios туннель:", "waiting for device to be paired"},
       false},
      {"nothing written",
       "tunnel-silent",
       activity("failure",
                "Не удалось установить связь с iPhone (нужна для iOS 17 и новее). Перезапустите "
                "Zezaduv58 и попробуйте снова." +
                    kDetailsHint),
       {"Zezaduv58: go-ios ничего не вывел — туннель не стартовал. Откройте журнал."},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TunnelModel m;
    // The fault is armed before startTunnel, so it affects the first go-ios run.
    if (c.fault) m.phones.sim.fault("ios", c.fault);
    m.graph.model.startTunnel();
    EXPECT_EQ(m.activity(), c.activity);
    for (const std::string& text : c.logged)
      EXPECT_NE(m.log().find(text), std::string::npos) << text;
    // Every outcome, including failures, comes from a single tunnel start with no retry.
    EXPECT_EQ(m.runs("start"), 1u);
    // One readiness check before the start, then one per look at the log.
    if (c.stopsEarly) {
      EXPECT_LT(m.runs("ls"), 6u);
    } else {
      // 13 is the initial readiness check plus twelve polls, so the slow and silent cases wait out
      // the whole period.
      EXPECT_EQ(m.runs("ls"), 13u);
    }
    EXPECT_TRUE(m.everStarting());
    // The starting flag must be cleared on every outcome, not only on success.
    EXPECT_EQ(m.graph.model.snapshot()["isStartingTunnel"], false);
    // The tunnel log is where the tunnel writes.
    EXPECT_TRUE(fs::exists(fs::path(m.graph.toolchain.binDir()) / "tunnel.log"));
  }
}

TEST(StartTunnel, ARunningTunnelIsNotStartedTwice) {
  TunnelModel m;
  m.graph.model.startTunnel();
  // The second startTunnel must see the tunnel already up and report it as active rather than
  // starting again.
  ASSERT_TRUE(m.graph.model.tunnelReady());
  m.graph.model.startTunnel();
  EXPECT_EQ(m.activity(),
            activity("success", "Туннель для iOS 17+ активен. Теперь нажмите «Установить»."));
  EXPECT_NE(m.log().find("Zezaduv58: туннель уже активен."), std::string::npos);
  EXPECT_EQ(m.runs("start"), 1u);
  EXPECT_EQ(m.graph.model.snapshot()["isStartingTunnel"], false);
}

TEST(StartTunnel, WithoutGoIosOrWhileBusyNothingStarts) {
  TunnelModel m;
  // While busy, startTunnel must publish nothing at all. Clearing published first removes the
  // constructor-time and set() publications.
  m.graph.model.set({{"isBusy", true}});
  m.published.clear();
  m.graph.model.startTunnel();
  EXPECT_TRUE(m.published.empty());

  m.graph.model.set({{"isBusy", false}});
  // With the go-ios binary gone, the model fails before running any go-ios command, so the
  // simulator records no calls.
  fs::remove(m.goIos());
  EXPECT_FALSE(m.graph.model.tunnelReady());
  m.graph.model.startTunnel();
  EXPECT_EQ(m.activity(),
            activity("failure",
                     "Не найден служебный компонент для связи с iPhone. Скачайте свежую версию "
                     "Zezaduv58 с " ZZ_SITE_HOST " и запустите её."));
  EXPECT_FALSE(m.everStarting());
  EXPECT_TRUE(m.phones.sim.calls("ios").empty());
}

// With the agent variable every go-ios command starts a tunnel agent of its
// own that keeps running (and the tunnel start a chain of them). The
// variable is kept out even when the user's environment has it.
TEST(TunnelReady, NoCommandStartsAnAgent) {
  // The variable is set in the process environment for this test only and removed afterwards, so
  // it does not leak into other tests.
  setenv("ENABLE_GO_IOS_AGENT", "user", 1);
  {
    TunnelModel m;
    EXPECT_FALSE(m.graph.model.tunnelReady());
    m.graph.model.startTunnel();
    EXPECT_TRUE(m.graph.model.tunnelReady());
    const auto calls = m.phones.sim.calls("ios");
    EXPECT_FALSE(calls.empty());
    // Every recorded call, readiness checks included, must lack the agent variable and must not
    // have been spawned by another go-ios process.
    for (const JSON& call : calls) {
      EXPECT_FALSE(call["env"].contains("ENABLE_GO_IOS_AGENT")) << call.dump();
      EXPECT_FALSE(call.contains("startedBy")) << call.dump();
    }
  }
  unsetenv("ENABLE_GO_IOS_AGENT");
}

// Installed, go-ios sits in a folder of root's: the tunnel's pair records
// go to the user's go-ios folder, never beside go-ios.
TEST(StartTunnel, PairRecordsGoToTheUsersFolderNotBesideGoIos) {
  TunnelModel m;
  m.graph.model.startTunnel();
  EXPECT_EQ(m.activity(),
            activity("success", "Туннель для iOS 17+ запущен. Теперь нажмите «Установить»."));
  const std::string home = m.graph.devices.goIosHome();
  size_t starts = 0;
  for (const auto& args : m.phones.argsOf("ios"))
    if (args.size() > 1 && args[1] == "start") {
      // The start must use userspace mode and point its pair records at the user's go-ios home.
      EXPECT_EQ(args, (std::vector<std::string>{"tunnel", "start", "--userspace",
                                                "--pair-record-path=" + home}));
      ++starts;
    }
  EXPECT_EQ(starts, 1u);
  EXPECT_TRUE(fs::exists(fs::path(home) / "selfIdentity.plist"));
  EXPECT_TRUE(fs::is_directory(fs::path(home) / "peers"));
  // The pair-record folder must be private to its owner, with no group or other permission bits
  // set.
  EXPECT_EQ(fs::status(home).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(m.goIos().parent_path() / "selfIdentity.plist"));
  EXPECT_FALSE(fs::exists(m.phones.sim.toolsDir() / "selfIdentity.plist"));
}

// Without a phone go-ios would start a tunnel manager that waits for one
// and keeps running; nothing is started.
TEST(StartTunnel, NoPhoneNoTunnel) {
  TunnelModel m;
  // With no device attached, the tunnel start is skipped, so no "tunnel start" run happens and the
  // flag stays false.
  m.phones.sim.removeDevice(kPhoneA);
  m.graph.model.startTunnel();
  EXPECT_EQ(
      m.activity(),
      activity("failure",
               "iPhone не найден. Подключите его кабелем, разблокируйте и нажмите «Доверять»."));
  EXPECT_EQ(m.runs("start"), 0u);
  EXPECT_EQ(m.graph.model.snapshot()["isStartingTunnel"], false);
}

}  // namespace
