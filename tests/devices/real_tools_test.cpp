#include <gtest/gtest.h>

#include "devices/devices.h"
#include "devices/tool_dirs.h"
#include "platform/env_var.h"
#include "platform/files.h"

namespace {

// The bundle's go-ios and the distribution's libimobiledevice, with no
// iPhone attached to this machine.
TEST(RealDeviceTools, NoIphoneAttachedIsAnEmptyListNotAnError) {
  const std::string tools = ZZ_BUNDLE_DIR "/resources/tools";
  Devices devices;
  devices.setToolDirs(deviceToolDirs(tools, envVar("PATH")));
  devices.setGoIos(tools + "/ios");
  if (!devices.goIosReady()) GTEST_SKIP() << "go-ios is not in the bundle";
  if (devices.tool("idevice_id") == "idevice_id") GTEST_SKIP() << "idevice_id is not installed";

  const JSON none = {{"udids", JSON::array()}};
  EXPECT_EQ(devices.connected(), none);
  EXPECT_EQ(devices.deviceName(""), "");
  // The libimobiledevice tools alone answer the same.
  devices.setGoIos("");
  EXPECT_EQ(devices.connected(), none);
}

}  // namespace
