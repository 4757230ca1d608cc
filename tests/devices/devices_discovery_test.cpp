/*
 * Tests device discovery, name reading and tool lookup against a simulated set of phones and
 * tools. Each test builds a fresh SimDevices fixture, adds phones and removes or faults tools
 * through its sim member before any call, then calls the fixture's devices object. The test checks
 * both the JSON or string answer and the tool runs the sim recorded, including each run's
 * arguments and environment. A setting remembered by one call, such as the environment that found
 * a phone, shapes the runs of the next call on the same fixture, so call order within a test
 * matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/devices/sim_devices.h"

namespace {

using zztest::SimIphone;

// kNoTools means no listing tool could run at all, while kNone is an empty answer from a tool that
// did run; the cases below keep these two apart.
const JSON kNoTools = {{"error", "no-tools"}, {"udids", JSON::array()}};
const JSON kNone = {{"udids", JSON::array()}};

TEST(DevicesConnected, GoIosFirstThenIdeviceIdUntilNoToolsAtAll) {
  // Phone B is added before phone A in every case, so getting A then B back shows that connected()
  // sorts the identifiers rather than keeping the order they were found in.
  const JSON both = {{"udids", {kPhoneA, kPhoneB}}};  // sorted by byte value
  const struct {
    const char* name;
    std::function<void(SimIphone&)> setup;
    JSON expected;
    // Counts idevice_id runs; 2 means one run in the plain environment and one with the socket
    // variable, as the environment test further down shows.
    size_t ideviceIdRuns;
  } cases[] = {
      {"go-ios lists both forms", [](SimIphone&) {}, both, 0},
      {"go-ios prints only log lines", [](SimIphone& s) { s.fault("ios", "log-only"); }, both, 1},
      {"go-ios fails", [](SimIphone& s) { s.fault("ios", "fail"); }, both, 1},
      {"go-ios absent", [](SimIphone& s) { s.removeTool("ios"); }, both, 1},
      // go-ios answered that nothing is attached; idevice_id missing
      // everywhere does not turn that into "no tools".
      {"go-ios answers with no device, idevice_id absent",
       [](SimIphone& s) {
         // go-ios exits normally with no device, which counts as an answer: idevice_id is never
         // tried and the result is kNone.
         s.fault("ios", "empty");
         s.removeTool("idevice_id");
       },
       kNone, 0},
      {"go-ios absent, idevice_id lists nothing",
       [](SimIphone& s) {
         // With go-ios gone, idevice_id is tried in both environments, and finding nothing in
         // either still gives kNone.
         s.removeTool("ios");
         s.fault("idevice_id", "empty");
       },
       kNone, 2},
      {"go-ios absent, idevice_id fails",
       [](SimIphone& s) {
         // A failing idevice_id is still a present tool, so the answer is kNone rather than
         // kNoTools.
         s.removeTool("ios");
         s.fault("idevice_id", "fail");
       },
       kNone, 2},
      {"neither tool",
       [](SimIphone& s) {
         // Only when both tools are missing does the answer carry the no-tools error.
         s.removeTool("ios");
         s.removeTool("idevice_id");
       },
       kNoTools, 0},
  };
  // A fresh fixture per case keeps faults and any remembered environment from leaking into the
  // next case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimDevices f;
    f.sim.addDevice({.udid = kPhoneB, .name = "Рабочий"});
    f.sim.addDevice({.udid = kPhoneA, .name = "iPhone Анны"});
    c.setup(f.sim);
    EXPECT_EQ(f.devices.connected(), c.expected);
    EXPECT_EQ(f.sim.calls("idevice_id").size(), c.ideviceIdRuns);
  }
}

TEST(DevicesConnected, NoGoIosFileAndNoIdeviceIdAnywhereIsNoTools) {
  SimDevices f;
  // The go-ios path points into a folder that does not exist and the only tool folder is empty, so
  // the answer must come without starting any process.
  f.devices.setGoIos((f.tmp / "missing" / "ios").string());
  f.devices.setToolDirs({(f.tmp / "empty").string()});
  EXPECT_EQ(f.devices.connected(), kNoTools);
  EXPECT_TRUE(f.sim.calls().empty());
}

TEST(DevicesConnected, RemembersTheEnvironmentThatFoundADevice) {
  SimDevices f;
  f.sim.addDevice({.udid = kPhoneA, .name = "iPhone Анны"});
  f.sim.removeTool("ios");
  // The sim now lists phones only when the socket variable is set, so the plain-environment run
  // finds nothing.
  f.sim.needsSocketVar();
  const JSON socketEnv = {{"USBMUXD_SOCKET_ADDRESS", "127.0.0.1:27015"}};

  EXPECT_EQ(f.devices.connected(), JSON({{"udids", {kPhoneA}}}));
  auto calls = f.sim.calls("idevice_id");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0]["env"], JSON::object());
  EXPECT_EQ(calls[1]["env"], socketEnv);
  EXPECT_EQ(calls[1]["args"], JSON({"-l"}));

  // The next call starts with the remembered environment, and the name is
  // read under it too.
  f.sim.clearCalls();
  // The remembered socket environment is tried first this time, so a single idevice_id run is
  // enough.
  EXPECT_EQ(f.devices.connected(), JSON({{"udids", {kPhoneA}}}));
  calls = f.sim.calls("idevice_id");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["env"], socketEnv);
  // go-ios was removed above, so the name comes from ideviceinfo, run under the same remembered
  // environment.
  EXPECT_EQ(f.devices.deviceName(kPhoneA), "iPhone Анны");
  const auto info = f.sim.calls("ideviceinfo");
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0]["env"], socketEnv);
  EXPECT_EQ(info[0]["args"], JSON({"-u", kPhoneA, "-k", "DeviceName"}));
}

TEST(DevicesConnected, FallbackOrderAfterThePlainEnvironmentWon) {
  SimDevices f;
  f.sim.addDevice({.udid = kPhoneA});
  f.sim.removeTool("ios");
  EXPECT_EQ(f.devices.connected(), JSON({{"udids", {kPhoneA}}}));
  // The plain environment found the phone, so the remembered environment is the empty ToolEnv.
  EXPECT_EQ(f.devices.knownEnv(), ToolEnv{});

  // The remembered (plain) environment first, then the socket variable.
  f.sim.needsSocketVar();
  f.sim.clearCalls();
  EXPECT_EQ(f.devices.connected(), JSON({{"udids", {kPhoneA}}}));
  const auto calls = f.sim.calls("idevice_id");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0]["env"], JSON::object());
  EXPECT_EQ(calls[1]["env"], JSON({{"USBMUXD_SOCKET_ADDRESS", "127.0.0.1:27015"}}));
}

TEST(DevicesName, FromGoIosJsonOrLastPlainLineElseIdeviceinfo) {
  const struct {
    const char* name;
    zztest::SimDevice phone;
    std::function<void(SimIphone&)> setup;
    std::string expected;
    size_t infoRuns;
  } cases[] = {
      {"go-ios JSON member",
       {.udid = kPhoneA, .name = "iPhone Анны"},
       [](SimIphone&) {},
       "iPhone Анны",
       0},
      // go-ios's encoder writes these as \u0026, \u003c, \u003e and \".
      {"go-ios JSON member with escaped characters",
       {.udid = kPhoneA, .name = "Tom & Jerry's <\"iPhone\">"},
       [](SimIphone&) {},
       "Tom & Jerry's <\"iPhone\">",
       0},
      {"go-ios prints only log lines",
       {.udid = kPhoneA, .name = "iPhone Анны"},
       [](SimIphone& s) { s.fault("ios", "no-name"); },
       "iPhone Анны",
       1},
      {"go-ios exits non-zero",
       {.udid = kPhoneA, .name = "iPhone Анны"},
       [](SimIphone& s) { s.fault("ios", "fail"); },
       "iPhone Анны",
       1},
      {"go-ios absent",
       {.udid = kPhoneA, .name = "iPhone Анны"},
       [](SimIphone& s) { s.removeTool("ios"); },
       "iPhone Анны",
       1},
      {"ideviceinfo exits 0 with nothing",
       {.udid = kPhoneA, .name = "iPhone Анны"},
       [](SimIphone& s) {
         // ideviceinfo exits 0 but prints no name, and the expected answer is "iPhone", whereas a
         // failing ideviceinfo gives an empty name.
         s.removeTool("ios");
         s.fault("ideviceinfo", "no-name");
       },
       "iPhone",
       1},
      {"ideviceinfo fails",
       {.udid = kPhoneA, .name = "iPhone Анны"},
       [](SimIphone& s) {
         // Both tools fail to give a name, so the answer is empty after one ideviceinfo run.
         s.fault("ios", "no-name");
         s.fault("ideviceinfo", "fail");
       },
       "",
       1},
      {"neither tool",
       {.udid = kPhoneA, .name = "iPhone Анны"},
       [](SimIphone& s) {
         s.removeTool("ios");
         s.removeTool("ideviceinfo");
       },
       "",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimDevices f;
    f.sim.addDevice(c.phone);
    c.setup(f.sim);
    // infoRuns stays 0 whenever the go-ios answer was used, so the check also covers when the
    // fallback starts.
    EXPECT_EQ(f.devices.deviceName(kPhoneA), c.expected);
    EXPECT_EQ(f.sim.calls("ideviceinfo").size(), c.infoRuns);
  }
}

TEST(DevicesName, AnUnknownDeviceHasNoName) {
  SimDevices f;
  f.sim.addDevice({.udid = kPhoneA, .name = "iPhone Анны"});
  // go-ios logs an error and exits 1; ideviceinfo says "not found" (255).
  EXPECT_EQ(f.devices.deviceName(kPhoneB), "");
  // go-ios is asked first, with the identifier passed as a single --udid= argument.
  EXPECT_EQ(f.argsOf("ios").at(0), (std::vector<std::string>{"devicename", "--udid=" + kPhoneB}));
}

TEST(DevicesName, WithoutUdidTheFirstDeviceAnswers) {
  SimDevices f;
  f.sim.addDevice({.udid = kPhoneA, .name = "iPhone Анны"});
  f.sim.removeTool("ios");
  // With an empty identifier, no -u is passed, and ideviceinfo answers for whichever device it
  // reaches.
  EXPECT_EQ(f.devices.deviceName(""), "iPhone Анны");
  EXPECT_EQ(f.argsOf("ideviceinfo").at(0), (std::vector<std::string>{"-k", "DeviceName"}));
}

TEST(DevicesTool, FirstFolderHoldingTheFileElseNothing) {
  SimDevices f;
  const std::string empty = (f.tmp / "empty").string();
  // The empty folder comes first, so a found path proves the search moves on to later folders.
  f.devices.setToolDirs({empty, f.sim.toolsDir().string()});
  EXPECT_EQ(f.devices.tool("ideviceinfo"), f.sim.toolPath("ideviceinfo").string());
  f.sim.removeTool("ideviceinfo");
  EXPECT_EQ(f.devices.tool("ideviceinfo"), "");
  // An empty path from tool() makes run() report notFound instead of starting anything.
  const ProcResult r = f.devices.run(f.devices.tool("ideviceinfo"), {}, 5000, {});
  EXPECT_TRUE(r.notFound);
}

// Restores the working folder when the test ends.
struct WorkingFolder {
  // Saves the current folder before switching to dir; the destructor switches back, so later tests
  // see the working folder unchanged.
  explicit WorkingFolder(const std::filesystem::path& dir)
      : previous(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~WorkingFolder() { std::filesystem::current_path(previous); }
  std::filesystem::path previous;
};

// The tools exist only in the working folder, and the folder list names it only as "." and "", so
// none of the four lookups below may start a tool.
TEST(DevicesTool, NeverTakenFromTheWorkingFolder) {
  SimDevices f;
  f.sim.addDevice({.udid = kPhoneA});
  // idevice_id sits in the folder the app was started from, and the tool
  // folders name that folder only relatively.
  const std::filesystem::path stray = f.tmp / "stray";
  std::filesystem::create_directories(stray);
  for (const char* tool : {"idevice_id", "ideviceinfo", "ideviceinstaller"})
    std::filesystem::copy_file(f.sim.toolPath(tool), stray / tool);
  const WorkingFolder cwd(stray);
  f.sim.removeTool("ios");
  f.sim.removeTool("idevice_id");
  f.sim.removeTool("ideviceinfo");
  f.sim.removeTool("ideviceinstaller");
  f.devices.setToolDirs({".", "", f.sim.toolsDir().string()});

  EXPECT_EQ(f.devices.tool("idevice_id"), "");
  EXPECT_EQ(f.devices.connected(), JSON({{"error", "no-tools"}, {"udids", JSON::array()}}));
  EXPECT_EQ(f.devices.deviceName(kPhoneA), "");
  EXPECT_EQ(f.devices.installedList(kPhoneA)["error"], "no-tools");
  EXPECT_TRUE(f.sim.calls().empty());
}

// goIosReady() only checks for a file at the set path; an empty path is never ready.
TEST(DevicesGoIos, ReadyWhenAFileExistsAtThePath) {
  SimDevices f;
  EXPECT_TRUE(f.devices.goIosReady());
  f.sim.removeTool("ios");
  EXPECT_FALSE(f.devices.goIosReady());
  f.devices.setGoIos("");
  EXPECT_FALSE(f.devices.goIosReady());
}

}  // namespace
