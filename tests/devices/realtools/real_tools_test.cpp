// The real device tools, run the way the application runs them, on a
// machine with no iPhone: the bundle's go-ios (tools folder of the build's
// bundle, read as the installed package's) and the distribution's
// libimobiledevice. Their real outputs must give the right state and the
// Russian messages; nothing may be written beside the tools, and no tool
// process may outlive the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string_view>
#include <thread>

#include "apple/toolchain.h"
#include "backend/backend.h"
#include "backend/store.h"
#include "devices/device_listener.h"
#include "devices/devices.h"
#include "devices/install_output.h"
#include "devices/tool_dirs.h"
#include "errors/tool_messages.h"
#include "model/model.h"
#include "platform/env_var.h"
#include "platform/files.h"
#include "tests/devices/temp_folder.h"

namespace fs = std::filesystem;

namespace {

const fs::path kBundleTools = ZZ_BUNDLE_DIR "/resources/tools";
const std::string kUdid = "00008101-000A1B2C3D4E5F60";
const char* const kNoPhone =
    "iPhone не найден. Подключите его кабелем, разблокируйте и нажмите «Доверять».";

// Every file and folder under dir, with its size: a tool writing anything
// there changes it.
std::set<std::string> contents(const fs::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    std::error_code sizeError;
    const auto size = it->is_regular_file() ? fs::file_size(it->path(), sizeError) : 0;
    out.insert(it->path().string() + " " + std::to_string(size));
  }
  return out;
}

// The processes this test started, directly or through a tool (a go-ios
// agent lives on after the command that started it): they inherit the mark
// put into the environment at set-up. Their command lines.
std::multiset<std::string> toolProcesses() {
  const std::string mark = "ZZ_REALTOOLS_RUN=" + std::to_string(::getpid());
  std::multiset<std::string> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    if (entry.path().filename() == std::to_string(::getpid())) continue;
    std::ifstream env(entry.path() / "environ", std::ios::binary);
    std::string vars((std::istreambuf_iterator<char>(env)), std::istreambuf_iterator<char>());
    if (vars.find(mark + '\0') == std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (cmdline.empty()) continue;  // a zombie, already ended
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    found.insert(cmdline);
  }
  return found;
}

// Waits for a condition, up to a generous limit for a loaded machine.
bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 300; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

// The application's objects in a fresh data folder, with the bundle as the
// program folder: go-ios is the bundle's own, the libimobiledevice tools
// come from the search path as in the installed package.
class RealTools : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fileExists(kBundleTools / "ios")) GTEST_SKIP() << "go-ios is not in the bundle";
    devices.setToolDirs(deviceToolDirs(kBundleTools.string(), envVar("PATH")));
    if (devices.tool("idevice_id").empty() || devices.tool("ideviceinstaller").empty() ||
        devices.tool("ideviceinfo").empty())
      GTEST_SKIP() << "libimobiledevice's tools are not installed";
    devices.setGoIos((kBundleTools / "ios").string());
    devices.setGoIosHome((data / "go-ios").string());
    ::setenv("ZZ_REALTOOLS_RUN", std::to_string(::getpid()).c_str(), 1);
    bundleBefore = contents(kBundleTools);
  }

  void TearDown() override {
    if (IsSkipped()) return;
    EXPECT_EQ(contents(kBundleTools), bundleBefore) << "a tool wrote into the bundle";
    EXPECT_TRUE(eventually([&] { return toolProcesses().empty(); }))
        << "a device tool is still running: " << [] {
             std::string all;
             for (const std::string& p : toolProcesses()) all += p + "\n";
             return all;
           }();
  }

  std::string ipa() {
    const fs::path path = data / "app.ipa";
    std::ofstream(path) << "PK\x03\x04 not really an app";
    return path.string();
  }

  TempFolder data;
  Devices devices;
  std::set<std::string> bundleBefore;
};

TEST_F(RealTools, NoIphoneIsAnEmptyListAndTheNoPhoneMessage) {
  const JSON none = {{"udids", JSON::array()}};
  EXPECT_EQ(devices.connected(), none);
  EXPECT_EQ(devices.deviceName(""), "");
  EXPECT_EQ(devices.deviceName(kUdid), "");

  Store store(data.path().string());
  Backend backend(store, data.path().string());
  Toolchain toolchain(data.path().string(), ZZ_BUNDLE_DIR);
  ASSERT_EQ(toolchain.goIosPath(), (kBundleTools / "ios").string());
  Model model(toolchain, backend, store, devices);
  // Past the setup screen, which keeps its own message.
  model.set({{"toolsReady", true}, {"step", "account"}});
  model.refreshDevices(false);
  EXPECT_EQ(model.stateValue("devices"), JSON::array());
  EXPECT_EQ(model.stateValue("deviceTools"), true);
  EXPECT_EQ(model.stateValue("activity"), JSON({{"kind", "failure"}, {"message", kNoPhone}}));

  // The libimobiledevice tools alone answer the same.
  devices.setGoIos("");
  EXPECT_EQ(devices.connected(), none);
}

// `ios tunnel ls` finds no tunnel; `tunnel start` is not even tried without
// a phone, so no tunnel manager is left waiting for one.
TEST_F(RealTools, NoTunnelWithoutAnIphone) {
  Store store(data.path().string());
  Backend backend(store, data.path().string());
  Toolchain toolchain(data.path().string(), ZZ_BUNDLE_DIR);
  Model model(toolchain, backend, store, devices);
  model.tunnelPollMs = 50;
  EXPECT_FALSE(model.tunnelReady());
  model.startTunnel();
  EXPECT_EQ(model.stateValue("activity"), JSON({{"kind", "failure"}, {"message", kNoPhone}}));
  EXPECT_EQ(model.stateValue("isStartingTunnel"), false);
  EXPECT_FALSE(fs::exists(fs::path(toolchain.binDir()) / "tunnel.log"));
}

// The tunnel itself, started from the bundle as the application starts it:
// its pair records land in the user's go-ios folder. It waits for a phone
// until it is ended.
TEST_F(RealTools, TunnelKeepsItsPairRecordsInTheUsersFolder) {
  ProcOptions options = devices.toolOptions({});
  const std::string home = devices.goIosHome();
  std::string output;
  options.onOutput = [&](std::string_view chunk) { output.append(chunk); };
  // Ended once it serves (a loaded machine may take seconds to get there).
  options.shouldStop = [&] {
    return output.find("Tunnel server started") != std::string::npos &&
           fs::exists(fs::path(home) / "selfIdentity.plist");
  };
  options.tickMs = 50;
  options.timeoutMs = 60000;
  const ProcResult r =
      runProcess(kBundleTools / "ios",
                 {"tunnel", "start", "--userspace", "--pair-record-path=" + home}, options);
  EXPECT_NE(r.output.find("Tunnel server started"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("could not creat pair record manager"), std::string::npos) << r.output;
  EXPECT_TRUE(fs::exists(fs::path(home) / "selfIdentity.plist"));
}

TEST_F(RealTools, ListenerStartsAndEnds) {
  DeviceListener listener(devices, {});
  listener.start();
  EXPECT_TRUE(eventually([&] {
    for (const std::string& p : toolProcesses())
      if (p.find("/ios listen") != std::string::npos) return true;
    return false;
  }));
  EXPECT_TRUE(listener.running());
  listener.stop();
  EXPECT_TRUE(eventually([&] { return !listener.running(); }));
  listener.reap();
}

// What the installer and the lockdown queries print without the phone
// reaches the user as the connection message, not as a success and not as
// the tools' own texts.
TEST_F(RealTools, InstallerAndInfoErrorsBecomeFailuresWithRussianMessages) {
  const std::string fallback = "Не удалось установить приложение на iPhone.";
  for (const bool withGoIos : {true, false}) {
    SCOPED_TRACE(withGoIos ? "go-ios first" : "libimobiledevice only");
    devices.setGoIos(withGoIos ? (kBundleTools / "ios").string() : "");

    const JSON installed = devices.install(ipa(), kUdid);
    EXPECT_EQ(installed["ok"], false) << installed;
    EXPECT_EQ(installed["error"], "install-failed") << installed;
    const std::string message = friendlyToolError(installed.value("output", ""), fallback);
    EXPECT_TRUE(message.starts_with("Не удалось связаться с iPhone.") ||
                message.starts_with("Не удалось подключиться к iPhone."))
        << message << "\n"
        << installed;

    const JSON listed = devices.installedList(kUdid);
    EXPECT_EQ(listed, JSON({{"ok", false}, {"error", "list-failed"}}));

    const fs::path profile = data / "profile.ipcc";
    std::ofstream(profile) << "PK\x03\x04";
    const JSON carrier = devices.installCarrier(profile.string(), kUdid);
    EXPECT_EQ(carrier["ok"], false) << carrier;
    EXPECT_EQ(carrier["error"], "install-failed") << carrier;
  }

  const JSON info = devices.carrierInfo(kUdid);
  EXPECT_EQ(
      info,
      JSON(
          {{"ok", false}, {"product_type", ""}, {"product_version", ""}, {"sims", JSON::array()}}));
}

}  // namespace
