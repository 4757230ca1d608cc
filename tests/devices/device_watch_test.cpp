#include "devices/device_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "devices/device_listener.h"
#include "devices/device_names.h"
#include "tests/devices/sim_devices.h"
#include "tests/support/model_graph.h"

namespace {

using namespace std::chrono_literals;

TEST(DeviceListener, OnlyAttachDetachAndPairLinesAreEvents) {
  const struct {
    const char* line;
    bool event;
  } cases[] = {
      {R"({"MessageType":"Attached","DeviceID":3,"Properties":{"SerialNumber":"00008101-000A1B2C3D4E5F60"}})",
       true},
      {R"({"MessageType":"Detached","DeviceID":3,"Properties":{}})", true},
      {R"(  {"MessageType":"Paired","DeviceID":3})", true},
      {R"({"time":"2026-01-01T00:00:00Z","level":"ERROR","msg":"could not connect, will retry in 3 seconds..."})",
       false},
      {R"({"MessageType":"Result","Number":0})", false},
      {R"({"MessageType":42})", false},
      {R"({"MessageType": [[[[[)", false},
      {R"(["MessageType","Attached"])", false},
      {"MessageType Attached", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isDeviceEvent(c.line), c.event) << c.line;
}

TEST(DeviceNames, ReadOncePerAttachmentAndRetriedWithGrowingPause) {
  DeviceNames names(3000, 60000);
  const auto t0 = DeviceNames::Clock::time_point{} + 1h;
  const std::string udid = "00008101-000A1B2C3D4E5F60";

  // New: read now. Known: never read again unless fresh.
  EXPECT_FALSE(names.cached(udid, false, t0));
  names.remember(udid, "iPhone Анны", false, t0);
  EXPECT_EQ(names.cached(udid, false, t0 + 10min), "iPhone Анны");
  EXPECT_FALSE(names.cached(udid, true, t0));

  // Unreadable: asked again after 3 s, 6 s, 12 s ... up to a minute.
  const std::string locked = "0123456789abcdef0123456789abcdef01234567";
  auto at = t0;
  std::vector<int> pauses;
  names.remember(locked, "", false, at);
  for (int i = 0; i < 7; ++i) {
    int waited = 0;
    while (names.cached(locked, false, at + std::chrono::seconds(waited))) ++waited;
    EXPECT_TRUE(names.retryDue(at + std::chrono::seconds(waited)));
    pauses.push_back(waited);
    at += std::chrono::seconds(waited);
    names.remember(locked, "", false, at);
  }
  EXPECT_EQ(pauses, (std::vector<int>{3, 6, 12, 24, 48, 60, 60}));
  // An explicit refresh starts the pauses over.
  names.remember(locked, "", true, at);
  EXPECT_FALSE(names.retryDue(at + 2s));
  EXPECT_TRUE(names.retryDue(at + 3s));

  // Unplugged and plugged in again: named again.
  names.keepOnly({locked});
  EXPECT_FALSE(names.cached(udid, false, t0));
}

// A model on the simulated iPhone whose device watch runs with quick
// restarts and a clock the test moves.
struct WatchedModel {
  explicit WatchedModel(DeviceWatch::Timing timing = quickTiming()) {
    phones.aim(graph.devices);
    graph.model.emit = [](const std::string&, const JSON&) {};
    graph.model.set({{"toolsReady", true}});
    graph.model.deviceWatch = std::make_unique<DeviceWatch>(graph.devices, timing);
    watch().now = [this] { return clock; };
  }

  static DeviceWatch::Timing quickTiming() {
    DeviceWatch::Timing t;
    t.listener = {.restartFirstMs = 100, .restartMaxMs = 800};
    return t;
  }

  DeviceWatch& watch() { return *graph.model.deviceWatch; }
  JSON devices() const { return graph.model.snapshot()["devices"]; }

  // Tool runs other than the listener's own start.
  size_t toolRuns() const {
    size_t n = 0;
    for (const JSON& call : phones.sim.calls())
      if (!(call["tool"] == "ios" && call["args"][0] == "listen")) ++n;
    return n;
  }
  size_t runsOf(const std::string& tool, const std::string& first) const {
    size_t n = 0;
    for (const auto& args : phones.argsOf(tool))
      if (!args.empty() && args[0] == first) ++n;
    return n;
  }

  // One timer tick, a little apart from the last so the listener can speak.
  void tick(std::chrono::milliseconds gap = 300ms) {
    std::this_thread::sleep_for(gap);
    graph.model.deviceTimerRefresh();
  }
  // Ticks until two in a row start no tool (the listener has had its say).
  bool settle() {
    int quiet = 0;
    for (int i = 0; i < 20 && quiet < 2; ++i) {
      const size_t before = toolRuns();
      tick();
      quiet = toolRuns() == before ? quiet + 1 : 0;
    }
    return quiet == 2;
  }

  DeviceNames::Clock::time_point clock = DeviceNames::Clock::time_point{} + 1h;
  SimDevices phones;
  ModelGraph graph;
};

JSON device(const std::string& udid, const std::string& name) {
  return {{"id", udid}, {"name", name}};
}

TEST(DeviceWatch, ListenerReportsPhonesComingAndGoingAndQuietTicksRunNoTool) {
  WatchedModel m;
  m.phones.sim.addDevice({.udid = kPhoneA, .name = "iPhone Анны"});
  ASSERT_TRUE(m.settle());
  EXPECT_EQ(m.devices(), JSON({device(kPhoneA, "iPhone Анны")}));

  // Quiet ticks start nothing.
  m.phones.sim.clearCalls();
  for (int i = 0; i < 4; ++i) m.tick(50ms);
  EXPECT_EQ(m.phones.sim.calls().size(), 0u);

  // Plugged in: listed within two ticks; its name read once.
  m.phones.sim.addDevice({.udid = kPhoneB, .name = "Рабочий"});
  m.tick();
  if (m.devices().size() != 2) m.tick();
  EXPECT_EQ(m.devices(), JSON({device(kPhoneA, "iPhone Анны"), device(kPhoneB, "Рабочий")}));
  // Unplugged: gone within two ticks.
  m.phones.sim.removeDevice(kPhoneA);
  m.tick();
  if (m.devices().size() != 1) m.tick();
  EXPECT_EQ(m.devices(), JSON({device(kPhoneB, "Рабочий")}));
  EXPECT_EQ(m.runsOf("ios", "devicename"), 1u);
  EXPECT_EQ(m.runsOf("ios", "listen"), 0u) << "the listener was started again";

  // Once a minute the list is taken anyway.
  m.phones.sim.clearCalls();
  m.clock += 61s;
  m.tick(0ms);
  EXPECT_EQ(m.runsOf("ios", "list"), 1u);
  // The page's refresh reads the names again.
  m.graph.model.refreshDevices(false);
  EXPECT_EQ(m.runsOf("ios", "devicename"), 1u);
}

TEST(DeviceWatch, PollsEveryTickWithoutAWorkingListener) {
  const struct {
    const char* name;
    const char* fault;
  } cases[] = {
      {"go-ios without listen", "listen-missing"},
      {"listener ends at once", "listen-exit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WatchedModel m;
    m.phones.sim.fault("ios", c.fault);
    m.phones.sim.addDevice({.udid = kPhoneA, .name = "iPhone Анны"});
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < 8; ++i) m.tick(200ms);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_EQ(m.runsOf("ios", "list"), 8u);
    EXPECT_EQ(m.devices(), JSON({device(kPhoneA, "iPhone Анны")}));
    // Names are still read once, not on every tick.
    EXPECT_EQ(m.runsOf("ios", "devicename"), 1u);
    // Tried again, but after pauses that grow: 100, 200, 400, then 800 ms.
    const size_t starts = m.runsOf("ios", "listen");
    EXPECT_GE(starts, 2u);
    EXPECT_LE(starts, static_cast<size_t>(4 + seconds / 0.8));
  }
}

TEST(DeviceWatch, GarbageFromTheListenerIsIgnoredAndEventsStillCount) {
  WatchedModel m;
  m.phones.sim.fault("ios", "listen-garbage");
  ASSERT_TRUE(m.settle());
  m.phones.sim.addDevice({.udid = kPhoneA, .name = "iPhone Анны"});
  m.tick();
  if (m.devices().empty()) m.tick();
  EXPECT_EQ(m.devices(), JSON({device(kPhoneA, "iPhone Анны")}));
  EXPECT_EQ(m.runsOf("ios", "listen"), 1u);
}

TEST(DeviceWatch, UnreadableNameIsAskedAgainWithGrowingPause) {
  WatchedModel m;
  m.phones.sim.fault("ios", "no-name");
  m.phones.sim.fault("ideviceinfo", "fail");
  m.phones.sim.addDevice({.udid = kPhoneA, .name = "iPhone Анны"});
  ASSERT_TRUE(m.settle());
  EXPECT_EQ(m.devices(), JSON({device(kPhoneA, "Подключённый iPhone")}));

  // Thirty seconds of ticks: asked at 3, 9 and 21 s after the first try,
  // and no listing meanwhile.
  m.phones.sim.clearCalls();
  std::vector<int> askedAt;
  for (int second = 1; second <= 30; ++second) {
    m.clock += 1s;
    const size_t before = m.runsOf("ios", "devicename");
    m.tick(0ms);
    if (m.runsOf("ios", "devicename") > before) askedAt.push_back(second);
  }
  EXPECT_EQ(askedAt, (std::vector<int>{3, 9, 21}));
  EXPECT_EQ(m.runsOf("ios", "list"), 0u);

  // Trusted at last: the next retry shows the name without a new listing.
  m.phones.sim.clearFaults();
  for (int second = 0; second < 25 && m.devices()[0]["name"] != "iPhone Анны"; ++second) {
    m.clock += 1s;
    m.tick(0ms);
  }
  EXPECT_EQ(m.devices(), JSON({device(kPhoneA, "iPhone Анны")}));
  EXPECT_EQ(m.runsOf("ios", "list"), 0u);
}

}  // namespace
