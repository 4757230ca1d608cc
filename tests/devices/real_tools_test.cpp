#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "apple/toolchain.h"
#include "devices/devices.h"
#include "devices/tool_dirs.h"
#include "platform/env_var.h"
#include "platform/files.h"
#include "tests/support/model_graph.h"

namespace {

// The bundle's go-ios and the distribution's libimobiledevice, with no
// iPhone attached to this machine.
TEST(RealDeviceTools, NoIphoneAttachedIsAnEmptyListNotAnError) {
  const std::string tools = ZZ_BUNDLE_DIR "/resources/tools";
  Devices devices;
  devices.setToolDirs(deviceToolDirs(tools, envVar("PATH")));
  devices.setGoIos(tools + "/ios");
  if (!devices.goIosReady()) GTEST_SKIP() << "go-ios is not in the bundle";
  if (devices.tool("idevice_id").empty()) GTEST_SKIP() << "idevice_id is not installed";

  const JSON none = {{"udids", JSON::array()}};
  EXPECT_EQ(devices.connected(), none);
  EXPECT_EQ(devices.deviceName(""), "");
  // The libimobiledevice tools alone answer the same.
  devices.setGoIos("");
  EXPECT_EQ(devices.connected(), none);
}

}  // namespace

namespace {

// The processes whose command line runs this executable with "tunnel".
std::vector<std::string> tunnelProcesses(const std::string& exe) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (cmdline.rfind(exe + '\0', 0) == 0 && cmdline.find("tunnel") != std::string::npos)
      found.push_back(entry.path().filename().string());
  }
  return found;
}

// The bundle's go-ios with no iPhone attached: no tunnel, no error, and no
// go-ios agent left running by the question.
TEST(RealDeviceTools, NoTunnelWithoutAnIphoneAndNothingLeftRunning) {
  const std::filesystem::path real = ZZ_BUNDLE_DIR "/resources/tools/ios";
  if (!fileExists(real)) GTEST_SKIP() << "go-ios is not in the bundle";
  ModelGraph graph;
  std::filesystem::create_directories(graph.toolchain.binDir());
  std::filesystem::copy_file(real, graph.toolchain.goIosPath());
  const JSON before = graph.model.snapshot();
  EXPECT_FALSE(graph.model.tunnelReady());
  EXPECT_EQ(graph.model.snapshot(), before);
  EXPECT_TRUE(tunnelProcesses(graph.toolchain.goIosPath()).empty());
}

}  // namespace
