/*
 * Tests the model's device handling against a simulated phone toolset: refreshDevices with its
 * naming, selection and activity rules, selectDevice, the Apple driver install and recheck, and
 * verifyInstalled. DeviceModel points SimDevices at the ModelGraph's device layer, keeps every
 * published "state" payload, and starts from toolsReady on the application step. Tests read the
 * final result from the model's snapshot, and read short-lived values, such as the searching line
 * or installingDriver, from the published sequence.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "tests/devices/sim_devices.h"
#include "tests/support/model_graph.h"

namespace {

// A non-silent refresh publishes this searching activity first, before the result replaces it.
const JSON kWorking = {{"kind", "working"}, {"message", "Ищем подключённые устройства…"}};

// A model whose device layer uses the simulated iPhone, recording what it
// publishes.
struct DeviceModel {
  // The emit hook is installed before the initial set, and published is cleared after it, so every
  // test starts with a list holding only what its own calls publish.
  DeviceModel() {
    phones.aim(graph.devices);
    graph.model.emit = [this](const std::string& channel, const JSON& data) {
      if (channel == "state") published.push_back(data);
    };
    graph.model.set({{"toolsReady", true}, {"step", "application"}});
    published.clear();
  }

  // Each call takes a fresh snapshot, so values read after a later refresh reflect that refresh.
  JSON state() const { return graph.model.snapshot(); }
  JSON activity() const { return state()["activity"]; }

  SimDevices phones;
  ModelGraph graph;
  std::vector<JSON> published;
};

// With toolsReady false, refreshDevices publishes nothing and starts no simulated tool, not even a
// listing.
TEST(RefreshDevices, NothingHappensBeforeTheToolsAreReady) {
  DeviceModel m;
  m.phones.sim.addDevice({.udid = kPhoneA});
  m.graph.model.set({{"toolsReady", false}});
  m.published.clear();
  m.graph.model.refreshDevices(false);
  EXPECT_TRUE(m.published.empty());
  EXPECT_TRUE(m.phones.sim.calls().empty());
}

TEST(RefreshDevices, NamesLabelsAndReports) {
  const struct {
    const char* name;
    std::vector<zztest::SimDevice> phones;
    bool infoFails;
    JSON devices;
    std::string message;
  } cases[] = {
      {"one named",
       {{.udid = kPhoneA, .name = "iPhone Анны"}},
       false,
       {{{"id", kPhoneA}, {"name", "iPhone Анны"}}},
       "Подключён iPhone Анны."},
      {"one nameless",
       {{.udid = kPhoneA, .name = ""}},
       true,
       {{{"id", kPhoneA}, {"name", "Подключённый iPhone"}}},
       "Подключён Подключённый iPhone."},
      {"three, the second nameless",
       {{.udid = "00008101-0000000000000001", .name = "Первый"},
        {.udid = "00008101-0000000000000002", .name = ""},
        {.udid = "00008101-0000000000000003", .name = "Третий"}},
       true,
       {{{"id", "00008101-0000000000000001"}, {"name", "Первый"}},
        {{"id", "00008101-0000000000000002"}, {"name", "Устройство 2"}},
        {{"id", "00008101-0000000000000003"}, {"name", "Третий"}}},
       "Найдено устройств: 3."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceModel m;
    for (const auto& phone : c.phones) m.phones.sim.addDevice(phone);
    // The named devices in the third case keep their names even with ideviceinfo failing, so names
    // do not come from that tool alone.
    if (c.infoFails) m.phones.sim.fault("ideviceinfo", "fail");
    // false means not silent: the searching line and the result message are both published.
    m.graph.model.refreshDevices(false);
    const JSON s = m.state();
    EXPECT_EQ(s["devices"], c.devices);
    EXPECT_EQ(s["selectedDeviceID"], c.devices[0]["id"]);
    EXPECT_EQ(s["deviceTools"], true);
    EXPECT_EQ(s["driverMissing"], false);
    EXPECT_EQ(s["activity"], JSON({{"kind", "success"}, {"message", c.message}}));
    ASSERT_FALSE(m.published.empty());
    EXPECT_EQ(m.published.front()["activity"], kWorking);
  }
}

// The page asks for a refresh as it loads, while the setup screen may be
// showing a failed preparation: the list is updated, the failure and its
// retry stay on screen.
TEST(RefreshDevices, DuringSetupThePreparationMessageStays) {
  // After refreshDevices, the failure set by model.failure stays in place both when devices are
  // found and when none are, even though an empty list would otherwise set its own not-found
  // failure.
  DeviceModel m;
  Model& model = m.graph.model;
  model.set({{"step", "setup"}});
  model.failure("Хранилище паролей недоступно.");
  const JSON failed = m.activity();
  m.phones.sim.addDevice({.udid = kPhoneA, .name = "Первый"});
  m.phones.sim.addDevice({.udid = kPhoneB, .name = "Второй"});
  model.refreshDevices(false);
  EXPECT_EQ(m.state()["devices"].size(), 2u);
  EXPECT_EQ(m.activity(), failed);
  m.phones.sim.removeDevice(kPhoneA);
  m.phones.sim.removeDevice(kPhoneB);
  model.refreshDevices(false);
  EXPECT_EQ(m.activity(), failed);
}

TEST(RefreshDevices, KeepsOrMovesTheSelection) {
  DeviceModel m;
  Model& model = m.graph.model;
  m.phones.sim.addDevice({.udid = kPhoneA, .name = "Первый"});
  m.phones.sim.addDevice({.udid = kPhoneB, .name = "Второй"});

  // Silent refreshes test only the selection: it is kept while the device is still attached, moves
  // to the first device otherwise, and becomes null with an empty list when nothing is attached.
  model.refreshDevices(true);
  EXPECT_EQ(m.state()["selectedDeviceID"], kPhoneA);
  // A selected device that is still there stays selected, also when it is
  // not first.
  model.selectDevice(kPhoneB);
  model.refreshDevices(true);
  EXPECT_EQ(m.state()["selectedDeviceID"], kPhoneB);
  // A selection that names no attached device moves to the first one.
  model.selectDevice("not-attached");
  model.refreshDevices(true);
  EXPECT_EQ(m.state()["selectedDeviceID"], kPhoneA);
  model.selectDevice(kPhoneB);
  m.phones.sim.removeDevice(kPhoneB);
  model.refreshDevices(true);
  EXPECT_EQ(m.state()["selectedDeviceID"], kPhoneA);
  m.phones.sim.removeDevice(kPhoneA);
  model.refreshDevices(true);
  EXPECT_EQ(m.state()["selectedDeviceID"], nullptr);
  EXPECT_EQ(m.state()["devices"], JSON::array());
}

TEST(RefreshDevices, SilentRefreshLeavesTheActivityLineAlone) {
  DeviceModel m;
  m.phones.sim.addDevice({.udid = kPhoneA, .name = "iPhone Анны"});
  const JSON before = m.activity();
  m.graph.model.refreshDevices(true);
  // With the silent flag, every publication carries the activity exactly as it was before the
  // call.
  for (const JSON& s : m.published) EXPECT_EQ(s["activity"], before);
  EXPECT_EQ(m.state()["devices"].size(), 1u);
}

TEST(RefreshDevices, BusyModelGetsNoSearchingLineButTheResult) {
  DeviceModel m;
  m.phones.sim.addDevice({.udid = kPhoneA, .name = "iPhone Анны"});
  m.graph.model.set({{"isBusy", true}});
  m.published.clear();
  m.graph.model.refreshDevices(false);
  // A busy model skips the searching line but still gets the result message.
  for (const JSON& s : m.published) EXPECT_NE(s["activity"], kWorking);
  EXPECT_EQ(m.activity()["message"], "Подключён iPhone Анны.");
}

TEST(RefreshDevices, EmptyListProbesDriverAndAppleToolsOnlyOnce) {
  DeviceModel m;
  Model& model = m.graph.model;
  model.refreshDevices(false);
  // The empty result sets driverMissing to false, sets both appleTools flags from the simulated
  // environment, and sets the not-found failure asking the user to connect, unlock and trust.
  JSON s = m.state();
  EXPECT_EQ(s["devices"], JSON::array());
  EXPECT_EQ(s["driverMissing"], false);
  EXPECT_EQ(s["appleTools"], JSON({{"itunes", true}, {"appleDevices", true}}));
  EXPECT_EQ(
      s["activity"],
      JSON({{"kind", "failure"},
            {"message",
             "iPhone не найден. Подключите его кабелем, разблокируйте и нажмите «Доверять»."}}));

  // Later empty refreshes leave both keys as they are.
  model.set({{"driverMissing", true}, {"appleTools", nullptr}});
  // The refresh leaves the driverMissing and appleTools values set just before untouched, which
  // shows the probe runs only once. A refresh that finds a device is what clears driverMissing
  // again.
  model.refreshDevices(false);
  s = m.state();
  EXPECT_EQ(s["driverMissing"], true);
  EXPECT_EQ(s["appleTools"], nullptr);

  // A device found says the driver is there.
  m.phones.sim.addDevice({.udid = kPhoneA});
  model.refreshDevices(true);
  EXPECT_EQ(m.state()["driverMissing"], false);
}

TEST(RefreshDevices, NoToolsClearsTheListAndSelection) {
  DeviceModel m;
  m.phones.sim.addDevice({.udid = kPhoneA});
  m.graph.model.refreshDevices(true);
  ASSERT_EQ(m.state()["selectedDeviceID"], kPhoneA);
  // Removing both listing tools, "ios" and "idevice_id", makes deviceTools false and clears the
  // list and the selection. The failure then asks for a reinstall.
  m.phones.sim.removeTool("ios");
  m.phones.sim.removeTool("idevice_id");
  m.graph.model.refreshDevices(false);
  const JSON s = m.state();
  EXPECT_EQ(s["devices"], JSON::array());
  EXPECT_EQ(s["selectedDeviceID"], nullptr);
  EXPECT_EQ(s["deviceTools"], false);
  EXPECT_EQ(s["activity"],
            JSON({{"kind", "failure"},
                  {"message", "Компоненты для iPhone не найдены. Переустановите Zezaduv58."}}));
}

TEST(SelectDevice, EmptyClearsTheSelection) {
  DeviceModel m;
  m.graph.model.selectDevice(kPhoneA);
  EXPECT_EQ(m.state()["selectedDeviceID"], kPhoneA);
  // An empty id sets the selection to null, not to an empty string.
  m.graph.model.selectDevice("");
  EXPECT_EQ(m.state()["selectedDeviceID"], nullptr);
}

TEST(AppleDriver, InstallSucceedsAtOnceAndRefreshesSilently) {
  DeviceModel m;
  m.phones.sim.addDevice({.udid = kPhoneA, .name = "iPhone Анны"});
  m.graph.model.set({{"driverMissing", true}});
  // In the simulation the install finishes within the call. installingDriver is published true on
  // the way and ends false. A silent refresh then lists the device.
  m.graph.model.installAppleDriver();
  const JSON s = m.state();
  EXPECT_EQ(s["installingDriver"], false);
  EXPECT_EQ(s["driverMissing"], false);
  EXPECT_EQ(s["devices"], JSON({{{"id", kPhoneA}, {"name", "iPhone Анны"}}}));
  EXPECT_EQ(s["activity"],
            JSON({{"kind", "success"},
                  {"message",
                   "Драйвер Apple установлен. Подключите iPhone кабелем и разблокируйте его."}}));
  bool sawInstalling = false;
  for (const JSON& p : m.published) sawInstalling |= p["installingDriver"] == true;
  EXPECT_TRUE(sawInstalling);
}

TEST(AppleDriver, InstallWhileOneRunsDoesNothing) {
  DeviceModel m;
  m.graph.model.set({{"installingDriver", true}});
  m.published.clear();
  // The installingDriver guard returns before anything is published.
  m.graph.model.installAppleDriver();
  EXPECT_TRUE(m.published.empty());
}

TEST(AppleDriver, RecheckPublishesTheToolsAndRefreshes) {
  DeviceModel m;
  m.phones.sim.addDevice({.udid = kPhoneA, .name = "iPhone Анны"});
  m.graph.model.set({{"driverMissing", true}});
  // recheckAppleTools publishes appleTools, refreshes the list, and clears driverMissing because a
  // device is found.
  m.graph.model.recheckAppleTools();
  const JSON s = m.state();
  EXPECT_EQ(s["appleTools"], JSON({{"itunes", true}, {"appleDevices", true}}));
  EXPECT_EQ(s["driverMissing"], false);
  EXPECT_EQ(s["devices"].size(), 1u);
  EXPECT_EQ(s["activity"]["message"],
            "Проверка завершена. Подключите iPhone кабелем и разблокируйте его.");
}

TEST(VerifyInstalled, AsksTheDeviceList) {
  DeviceModel m;
  m.phones.sim.addDevice(
      {.udid = kPhoneA,
       .installed = {"com.apple.mobilesafari", "com.apple.Preferences", "ru.example.app"}});
  EXPECT_EQ(m.graph.model.verifyInstalled("ru.example.app", kPhoneA), "present");
  EXPECT_EQ(m.graph.model.verifyInstalled("ru.example.other", kPhoneA), "absent");
  m.phones.sim.removeTool("ios");
  m.phones.sim.fault("ideviceinstaller", "fail");
  // With "ios" removed and ideviceinstaller failing, no tool can list the apps, so the answer is
  // "unknown" rather than "absent".
  EXPECT_EQ(m.graph.model.verifyInstalled("ru.example.app", kPhoneA), "unknown");
}

}  // namespace
