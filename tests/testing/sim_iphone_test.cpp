// The simulated iPhone answers the device tools' command lines the way the
// device layer relies on, through its test fixture.
#include "testing/iphone/sim_iphone.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "platform/process_runner.h"
#include "tests/devices/bplist_fixture.h"
#include "tests/devices/temp_folder.h"
#include "tests/devices/zip_fixture.h"

namespace {

// Two phones with differently shaped ids. The fixture adds kUdid, and tests that need a second
// phone add kOther after it, so every listing shows kUdid first.
const std::string kUdid = "00008101-000A1B2C3D4E5F60";
const std::string kOther = "0123456789abcdef0123456789abcdef01234567";

// Substring check, used where a tool's log lines surround the part under test.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Exact membership in the installed list, so one bundle id cannot match as a prefix of another.
bool has(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Each test gets a fresh temporary folder and a SimIphone rooted in it. The simulator holds one
// phone with one carrier bundle (MCC 250, MNC 01) and two preinstalled apps.
class SimIphoneTest : public ::testing::Test {
 protected:
  // sim is built from tmp.path(), which works only because tmp is declared before sim and so is
  // constructed first.
  SimIphoneTest() : sim(tmp.path()) {
    sim.addDevice({.udid = kUdid,
                   .name = "iPhone Анны",
                   .carrierBundles = {{{"CFBundleIdentifier", "com.apple.MTS_ru"},
                                       {"CFBundleVersion", "55.0.1"},
                                       {"MCC", "250"},
                                       {"MNC", "01"}}},
                   .mcc = "250",
                   .mnc = "01",
                   .installed = {"com.apple.mobilesafari", "com.apple.Preferences"}});
  }

  // Runs the simulator's copy of a tool with a per-call environment map. The 20 s default leaves
  // room for real work; the hang tests pass 300 ms.
  ProcResult run(const std::string& tool, const std::vector<std::string>& args,
                 std::map<std::string, std::string> env = {}, int32_t timeoutMs = 20000) {
    ProcOptions options;
    options.env = std::move(env);
    options.timeoutMs = timeoutMs;
    return runProcess(sim.toolPath(tool), args, options);
  }

  // An IPA whose Info.plist names the bundle id, as XML or binary plist.
  std::string ipa(const std::string& bundleId, bool binary = false) {
    // Only the binary form carries CFBundleShortVersionString. Both forms carry the bundle id,
    // which is what the install listings are checked against.
    const JSON dict = {{"CFBundleIdentifier", bundleId}, {"CFBundleShortVersionString", "2.0"}};
    const std::string plist =
        binary ? BplistWriter().encode(dict)
               : "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                 "<key>CFBundleIdentifier</key><string>" +
                     bundleId + "</string></dict></plist>";
    // The package is named after its bundle id, so a second call with the same id overwrites the
    // first file.
    const std::filesystem::path path = tmp / (bundleId + ".ipa");
    // An app folder under Payload holding the plist and a stand-alone executable entry, the shape
    // the simulated installers read the bundle id from.
    writeZip(path, {{"Payload/App.app/Info.plist", plist}, {"Payload/App.app/App", "binary"}});
    return path.string();
  }

  TempFolder tmp;
  zztest::SimIphone sim;
};

TEST_F(SimIphoneTest, ListsAndNamesTheAttachedPhones) {
  // The name carries "&", "<" and ">" so that go-ios's JSON escaping can be checked.
  sim.addDevice({.udid = kOther, .name = "Второй & <Ко>"});

  const ProcResult list = run("ios", {"list"});
  EXPECT_EQ(list.exitCode, 0);
  // go-ios may write log lines around its JSON answer, so only containment is checked.
  EXPECT_TRUE(contains(list.output, "{\"deviceList\":[\"" + kUdid + "\",\"" + kOther + "\"]}"));

  const ProcResult ids = run("idevice_id", {"-l"});
  EXPECT_EQ(ids.exitCode, 0);
  // idevice_id prints one UDID per line, in the order the phones were added.
  EXPECT_EQ(ids.output, kUdid + "\n" + kOther + "\n");

  const ProcResult goName = run("ios", {"devicename", "--udid=" + kOther});
  EXPECT_EQ(goName.exitCode, 0);
  // encoding/json escapes "&", "<" and ">".
  EXPECT_TRUE(goName.output.ends_with("\n{\"devicename\":\"Второй \\u0026 \\u003cКо\\u003e\"}\n"))
      << goName.output;
  // With no --udid, the first phone (kUdid) is used; --nojson makes its plain name the last line.
  EXPECT_TRUE(run("ios", {"devicename", "--nojson"}).output.ends_with("\niPhone Анны\n"));

  EXPECT_EQ(run("ideviceinfo", {"-k", "DeviceName"}).output, "iPhone Анны\n");
  // kOther was added without a product version, yet it reports 17.5.1, which the simulator
  // supplies when none is given.
  EXPECT_EQ(run("ideviceinfo", {"-u", kOther, "-k", "ProductVersion"}).output, "17.5.1\n");
  EXPECT_EQ(run("ideviceinfo", {"-u", kUdid, "-k", "MobileSubscriberNetworkCode"}).output, "01\n");
  // By default an array entry prints as its index on a line of its own, followed by its keys
  // indented by one space.
  EXPECT_EQ(run("ideviceinfo", {"-u", kUdid, "-k", "CarrierBundleInfoArray"}).output,
            "0: \n CFBundleIdentifier: com.apple.MTS_ru\n CFBundleVersion: 55.0.1\n MCC: 250\n"
            " MNC: 01\n");
  // With libimobiledevice set to 1.4.0, the first key moves onto the "0: " line. The test pins
  // both layouts.
  sim.version("libimobiledevice", "1.4.0");
  EXPECT_EQ(run("ideviceinfo", {"-u", kUdid, "-k", "CarrierBundleInfoArray"}).output,
            "0: CFBundleIdentifier: com.apple.MTS_ru\n CFBundleVersion: 55.0.1\n MCC: 250\n"
            " MNC: 01\n");

  // An unknown UDID makes ideviceinfo exit with 255 and print a one-line error.
  const ProcResult unknown = run("ideviceinfo", {"-u", "ffff", "-k", "DeviceName"});
  EXPECT_EQ(unknown.exitCode, 255);
  EXPECT_EQ(unknown.output, "ERROR: Device ffff not found!\n");
  EXPECT_NE(run("ios", {"devicename", "--udid=ffff"}).exitCode, 0);
}

TEST_F(SimIphoneTest, NoStateMeansNoPhone) {
  ::unsetenv("ZZ_IPHONE_STATE");
  EXPECT_TRUE(contains(run("ios", {"list"}).output, "{\"deviceList\":[]}"));
  EXPECT_EQ(run("idevice_id", {"-l"}).output, "");
  EXPECT_EQ(run("ideviceinfo", {"-k", "DeviceName"}).exitCode, 255);
}

TEST_F(SimIphoneTest, LibimobiledeviceSeesPhonesOnlyThroughTheSocketVariableWhenAsked) {
  // From here on, the libimobiledevice tools see phones only when USBMUXD_SOCKET_ADDRESS is set.
  // go-ios is unaffected.
  sim.needsSocketVar();
  const ProcResult without = run("idevice_id", {"-l"});
  // Without the variable, idevice_id fails with 255 and does not leak the UDID.
  EXPECT_EQ(without.exitCode, 255);
  EXPECT_FALSE(contains(without.output, kUdid));
  EXPECT_EQ(run("idevice_id", {"-l"}, {{"USBMUXD_SOCKET_ADDRESS", "127.0.0.1:27015"}}).output,
            kUdid + "\n");
  EXPECT_EQ(run("ideviceinfo", {"-k", "DeviceName"}).exitCode, 255);
  EXPECT_TRUE(contains(run("ios", {"list"}).output, kUdid));  // go-ios does not care
}

TEST_F(SimIphoneTest, InstallsShowInBothListings) {
  const ProcResult go =
      run("ios", {"install", "--path=" + ipa("ru.example.xml"), "--udid=" + kUdid});
  EXPECT_EQ(go.exitCode, 0) << go.output;
  // A successful install must carry no ERROR-level log line, because the device layer reads those
  // as failure.
  EXPECT_FALSE(contains(go.output, "\"level\":\"ERROR\""));

  // ideviceinstaller installs from a package whose Info.plist is binary.
  const ProcResult lib = run("ideviceinstaller", {"-u", kUdid, "-i", ipa("ru.example.bin", true)});
  EXPECT_EQ(lib.exitCode, 0) << lib.output;
  EXPECT_TRUE(contains(lib.output, "Install: Complete"));

  // An unreadable package installs under its file name.
  const std::filesystem::path junk = tmp / "Junk.ipa";
  std::ofstream(junk) << "not a zip";
  // Version 1.2.0 takes the "install" subcommand, not -i. The unreadable file is then installed
  // under its file stem, "Junk".
  sim.version("ideviceinstaller", "1.2.0");
  EXPECT_EQ(run("ideviceinstaller", {"-u", kUdid, "install", junk.string()}).exitCode, 0);

  const ProcResult apps = run("ios", {"apps", "--list", "--udid=" + kUdid});
  EXPECT_EQ(apps.exitCode, 0);
  // Each app must begin a line and be followed by a space, so a listing cannot match a mere
  // fragment of an id.
  for (const char* id : {"com.apple.mobilesafari", "ru.example.xml", "ru.example.bin", "Junk"})
    EXPECT_TRUE(contains(apps.output, std::string("\n") + id + " ")) << id;

  const ProcResult list = run("ideviceinstaller", {"-u", kUdid, "list"});
  EXPECT_EQ(list.exitCode, 0);
  // Version 1.2.0 lists CFBundleShortVersionString in its header, while 1.1.1 lists
  // CFBundleVersion.
  EXPECT_TRUE(list.output.starts_with(
      "CFBundleIdentifier, CFBundleShortVersionString, CFBundleDisplayName\n"));
  EXPECT_TRUE(contains(list.output, "\nru.example.bin, \""));
  sim.version("ideviceinstaller", "1.1.1");
  EXPECT_TRUE(
      run("ideviceinstaller", {"-u", kUdid, "-l"})
          .output.starts_with("CFBundleIdentifier, CFBundleVersion, CFBundleDisplayName\n"));

  // The state keeps preinstalled apps first, then installs in the order they happened.
  EXPECT_EQ(sim.installed(kUdid),
            (std::vector<std::string>{"com.apple.mobilesafari", "com.apple.Preferences",
                                      "ru.example.xml", "ru.example.bin", "Junk"}));
}

TEST_F(SimIphoneTest, CarrierProfilesReplaceTheBundleOfTheirId) {
  // Builds a carrier profile: a zip holding Payload/<id>.bundle/Info.plist with the given id and
  // version.
  auto profile = [&](const std::string& name, const std::string& id, const std::string& version) {
    const std::filesystem::path path = tmp / name;
    writeZip(path, {{"Payload/" + id + ".bundle/Info.plist",
                     "<plist><dict><key>CFBundleIdentifier</key><string>" + id +
                         "</string>\n<key>CFBundleVersion</key><string>" + version +
                         "</string></dict></plist>"}});
    return path.string();
  };
  const ProcResult newer =
      run("ideviceinstaller", {"-u", kUdid, "-i", profile("a.ipcc", "com.apple.MTS_ru", "56.0")});
  EXPECT_EQ(newer.exitCode, 0);
  EXPECT_TRUE(contains(newer.output, "Install: Complete"));
  // The upper-case ".IPCC" extension is still taken as a carrier profile.
  EXPECT_EQ(
      run("ideviceinstaller", {"-u", kUdid, "-i", profile("b.IPCC", "com.apple.Beeline_ru", "1.0")})
          .exitCode,
      0);

  // Starts like a zip but cannot be opened. The simulator answers with ideviceinstaller's zip_open
  // error line and exit 255, and changes nothing.
  const std::filesystem::path broken = tmp / "carrier-profile.ipcc";
  std::ofstream(broken) << "PK but not a zip";
  const ProcResult rejected = run("ideviceinstaller", {"-u", kUdid, "-i", broken.string()});
  EXPECT_EQ(rejected.exitCode, 255);
  EXPECT_EQ(rejected.output, "ERROR: zip_open: " + broken.string() + ": 19\n");

  // Entry 0 (same id) now has version 56.0 and keeps MCC and MNC. Entry 1 (new id) takes the
  // phone's MCC and MNC and adds "Slot: kOne".
  EXPECT_EQ(run("ideviceinfo", {"-u", kUdid, "-k", "CarrierBundleInfoArray"}).output,
            "0: \n CFBundleIdentifier: com.apple.MTS_ru\n CFBundleVersion: 56.0\n MCC: 250\n"
            " MNC: 01\n1: \n CFBundleIdentifier: com.apple.Beeline_ru\n CFBundleVersion: 1.0\n"
            " MCC: 250\n MNC: 01\n Slot: kOne\n");
  // Carrier profiles change only the carrier bundles. The app list keeps just the two preinstalled
  // apps.
  EXPECT_EQ(sim.installed(kUdid).size(), 2u);
}

TEST_F(SimIphoneTest, FaultsFailTheWayTheRealToolsDo) {
  // One row per fault. The fault name is empty for none, "says" must appear in the output, and
  // "installs" is whether the fault package ends up on the phone.
  struct Case {
    std::string tool, fault;
    std::vector<std::string> args;
    int exitCode;
    std::string says;
    bool installs;
  };
  const std::string file = ipa("ru.example.fault");
  // Every row expects ru.example.fault to stay off the phone, whatever the exit code claims.
  const std::vector<Case> cases = {
      {"ios", "error-log", {"install", "--path=" + file}, 1, "\"level\":\"ERROR\"", false},
      {"ios", "error-log", {"apps", "--list"}, 1, "browsing user apps failed", false},
      {"ios", "exit0-failed-transfer", {"install", "--path=" + file}, 1, "broken pipe", false},
      {"ios", "fail", {"install", "--path=" + file}, 1, "\"level\":\"ERROR\"", false},
      {"ios", "log-only", {"list"}, 0, "\"level\":\"INFO\"", false},
      {"ios", "no-name", {"devicename"}, 0, "\"level\":\"INFO\"", false},
      {"ios", "empty", {"list"}, 0, "{\"deviceList\":[]}", false},
      // 1.1.1 reports a broken transfer and still exits 0.
      {"ideviceinstaller",
       "exit0-failed-transfer",
       {"-u", kUdid, "-i", file},
       0,
       "AFC Write error: 4\nError: wrote only 0 of 65536",
       false},
      {"ideviceinstaller",
       "unplug",
       {"-u", kUdid, "-i", file},
       0,
       "ideviceinstaller: Device removed",
       false},
      {"ideviceinstaller",
       "fail",
       {"-u", kUdid, "-i", file},
       255,
       "Could not connect to lockdownd. Exiting.",
       false},
      {"ideviceinstaller",
       "",
       {"-u", kUdid, "install", file},
       2,
       "ERROR: No mode/command was supplied.\nUsage: ideviceinstaller OPTIONS\n\nManage apps on "
       "iOS devices.",
       false},
      {"idevice_id", "fail", {"-l"}, 255, "ERROR: Unable to retrieve device list!", false},
      {"idevice_id", "empty", {"-l"}, 0, "", false},
      {"ideviceinfo", "no-name", {"-k", "DeviceName"}, 0, "", false},
  };
  for (const Case& c : cases) {
    // Names the failing row in gtest's output, since all rows share these assertions.
    SCOPED_TRACE(c.tool + " " + c.fault + " " + c.args[0]);
    // Faults are cleared first, so one row's fault cannot leak into the next.
    sim.clearFaults();
    if (!c.fault.empty()) sim.fault(c.tool, c.fault);
    const ProcResult r = run(c.tool, c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_TRUE(contains(r.output, c.says)) << r.output;
    // go-ios names the phone it installs to before anything fails.
    if (c.tool != "ios" || c.args[0] != "install") {
      // Failing tools must not print the phone's UDID. go-ios install is exempt because it names
      // the phone before the failure.
      EXPECT_FALSE(contains(r.output, kUdid));
    }
    EXPECT_EQ(has(sim.installed(kUdid), "ru.example.fault"), c.installs);
    // The unplug fault takes the phone out of the state, so it is added back (by id and name only)
    // for the rows that follow.
    if (c.fault == "unplug") sim.addDevice({.udid = kUdid, .name = "iPhone Анны"});
  }
}

// ideviceinstaller 1.2.0 (upstream) took subcommands in place of the mode
// options of 1.1.1 and answers those with getopt's complaint and its usage.
TEST_F(SimIphoneTest, IdeviceinstallerOneTwoTakesCommandsOnly) {
  // Version 1.2.0 answers the 1.1.1 mode options with getopt's complaint.
  sim.version("ideviceinstaller", "1.2.0");
  const std::string file = ipa("ru.example.new");
  for (const std::vector<std::string>& old :
       {std::vector<std::string>{"-u", kUdid, "-i", file}, {"-u", kUdid, "-l"}}) {
    const ProcResult r = run("ideviceinstaller", old);
    EXPECT_EQ(r.exitCode, 2);
    // old[2] is "-i" or "-l", and substr(1) keeps just "i" or "l", the letter getopt quotes.
    EXPECT_TRUE(r.output.starts_with("ideviceinstaller: invalid option -- '" + old[2].substr(1) +
                                     "'\nUsage: ideviceinstaller OPTIONS\n\nManage apps on iOS "
                                     "devices.\n"))
        << r.output;
  }
  const ProcResult installed = run("ideviceinstaller", {"-u", kUdid, "install", file});
  EXPECT_EQ(installed.exitCode, 0);
  // Progress is rewritten in place with "\r", and the last piece before the newline is the
  // completion line.
  EXPECT_TRUE(installed.output.ends_with("\rInstall: Complete\n")) << installed.output;
  sim.fault("ideviceinstaller", "fail");
  // Under 1.2.0 the fail fault exits with 1, where the 1.1.1 row above expects 255. The earlier
  // successful install stays on the phone.
  EXPECT_EQ(run("ideviceinstaller", {"-u", kUdid, "install", file}).exitCode, 1);
  EXPECT_TRUE(has(sim.installed(kUdid), "ru.example.new"));
}

// go-ios 1.2.0 writes its tunnel's pair records into the working folder
// unless told where, warns on every run while no agent answers, and with
// ENABLE_GO_IOS_AGENT starts an agent before any command.
TEST_F(SimIphoneTest, GoIosFilesNoticeAndAgent) {
  const std::filesystem::path work = tmp / "work";
  std::filesystem::create_directories(work);
  const ProcResult list = run("ios", {"list"});
  // Each go-ios run begins with a JSON log line carrying a time field.
  EXPECT_TRUE(list.output.starts_with("{\"time\":")) << list.output;
  EXPECT_TRUE(contains(list.output, "'ios tunnel start' for ios17+"));

  run("ios", {"list"}, {{"ENABLE_GO_IOS_AGENT", "user"}});
  const std::vector<JSON> calls = sim.calls("ios");
  // Three calls were logged: the first list, the second list, and the tunnel the agent started.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1]["args"], JSON({"list"}));
  EXPECT_EQ(calls[2]["args"], JSON({"tunnel", "start", "--userspace"}));
  EXPECT_EQ(calls[2]["startedBy"], "agent");

  // The tools folder of an installed package is not writable.
  std::filesystem::permissions(
      work, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // root ignores permission bits, so the refusal can only be checked for other users.
  if (::geteuid() != 0) {
    ProcOptions inWork;
    inWork.workDir = work;
    inWork.timeoutMs = 10000;
    const ProcResult refused =
        runProcess(sim.goIosPath(), {"tunnel", "start", "--userspace"}, inWork);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(contains(refused.output, "could not creat pair record manager")) << refused.output;
    EXPECT_TRUE(contains(refused.output, "permission denied")) << refused.output;
  }
  // Write access is restored so that the temporary folder can be removed afterwards.
  std::filesystem::permissions(work, std::filesystem::perms::owner_all);
  // A pair-record path that cannot be created fails the same way.
  EXPECT_EQ(run("ios", {"tunnel", "start", "--pair-record-path=/nonexistent/x"}).exitCode, 1);
}

TEST_F(SimIphoneTest, AHangingToolIsEndedByTheTimeout) {
  sim.fault("ideviceinfo", "hang");
  // With a 300 ms limit, the hanging tool is killed. runProcess reports a timeout and a non-zero
  // exit.
  const ProcResult r = run("ideviceinfo", {"-k", "DeviceName"}, {}, 300);
  EXPECT_TRUE(r.timedOut);
  EXPECT_NE(r.exitCode, 0);
}

TEST_F(SimIphoneTest, ARemovedToolIsNotFound) {
  // Only the go-ios executable is deleted. runProcess reports it as not found, and the other tools
  // keep working.
  sim.removeTool("ios");
  EXPECT_TRUE(run("ios", {"list"}).notFound);
  EXPECT_FALSE(std::filesystem::exists(sim.goIosPath()));
  EXPECT_EQ(run("idevice_id", {"-l"}).exitCode, 0);
}

TEST_F(SimIphoneTest, LogsEachCallWithTheDeviceVariables) {
  run("ios", {"apps", "--list", "--udid=" + kUdid});
  // OTHER is dropped from the log, because only device variables are recorded.
  run("idevice_id", {"-l"}, {{"USBMUXD_SOCKET_ADDRESS", "127.0.0.1:27015"}, {"OTHER", "x"}});
  sim.fault("ideviceinfo", "hang");
  // A call that ends by timeout is still logged.
  run("ideviceinfo", {"-k", "DeviceName"}, {}, 300);

  const std::vector<JSON> calls = sim.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], JSON::parse(R"({"tool":"ios","args":["apps","--list","--udid=)" + kUdid +
                                  R"("],"env":{}})"));
  EXPECT_EQ(calls[1], JSON::parse(R"({"tool":"idevice_id","args":["-l"],
                                      "env":{"USBMUXD_SOCKET_ADDRESS":"127.0.0.1:27015"}})"));
  EXPECT_EQ(calls[2]["tool"], "ideviceinfo");
  // calls(tool) filters the same log down to one tool.
  EXPECT_EQ(sim.calls("idevice_id").size(), 1u);
}

TEST_F(SimIphoneTest, ParallelInstallsAreAllKept) {
  constexpr int kCount = 8;
  std::vector<std::string> files;
  for (int i = 0; i < kCount; ++i) files.push_back(ipa("ru.example.p" + std::to_string(i)));
  // Starts at -1, so a slot that no thread wrote fails the exit-code check.
  std::vector<int> exitCodes(kCount, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kCount; ++i)
    threads.emplace_back([&, i] {
      // Odd threads use go-ios and even threads use ideviceinstaller. This checks that concurrent
      // writes to the shared phone state lose no install.
      exitCodes[i] = i % 2 ? run("ios", {"install", "--path=" + files[i]}).exitCode
                           : run("ideviceinstaller", {"-u", kUdid, "-i", files[i]}).exitCode;
    });
  for (std::thread& t : threads) t.join();

  const std::vector<std::string> installed = sim.installed(kUdid);
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(exitCodes[i], 0);
    EXPECT_TRUE(has(installed, "ru.example.p" + std::to_string(i))) << i;
  }
}

}  // namespace
