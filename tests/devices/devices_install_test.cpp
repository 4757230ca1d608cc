/*
 * Tests app installation and app listing on a simulated phone, where go-ios is tried first and
 * then ideviceinstaller, first with the older "-i"/"-l" syntax and then with the newer one when
 * the older syntax is refused. Each test builds a SimDevices fixture, writes a small IPA with
 * writeIpa, changes tools or faults, and calls install or installedList. It then checks the
 * returned JSON, the bundles the sim now lists as installed, and the recorded arguments and
 * environment of each tool run. ScopedTmpDir moves TMPDIR for the tests that check the private
 * copy made for a non-ASCII package path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>

#include "devices/install_output.h"
#include "tests/devices/sim_devices.h"
#include "tests/devices/zip_fixture.h"

namespace {

using zztest::SimIphone;
using Args = std::vector<std::string>;

const std::string kBundle = "ru.example.app";

// Linear search; used to ask whether the sim lists a bundle as installed on a phone.
bool holds(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// An IPA whose Info.plist names kBundle.
std::string writeIpa(const std::filesystem::path& path) {
  // The archive holds an Info.plist naming kBundle and an app binary; the sim takes the installed
  // bundle's id from this Info.plist.
  writeZip(path, {{"Payload/App.app/Info.plist",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                   "<key>CFBundleIdentifier</key><string>" +
                       kBundle + "</string></dict></plist>"},
                  {"Payload/App.app/App", "binary"}});
  return path.string();
}

// Points TMPDIR (the scratch folder's root) somewhere else for one test.
class ScopedTmpDir {
 public:
  // Keeps the old value, if there was one, before overwriting TMPDIR (the last setenv argument
  // allows replacing an existing value).
  explicit ScopedTmpDir(const std::string& dir) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    setenv("TMPDIR", dir.c_str(), 1);
  }
  // Restores the old value, or removes the variable if it was unset before, so later tests see the
  // environment they started with.
  ~ScopedTmpDir() {
    if (old_)
      setenv("TMPDIR", old_->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

 private:
  // Empty when TMPDIR was not set when the object was built.
  std::optional<std::string> old_;
};

TEST(DevicesInstall, GoIosFirstThenIdeviceinstallerInBothSyntaxes) {
  const struct {
    const char* name;
    std::function<void(SimIphone&)> setup;
    bool ok;
    std::string via;  // or the error code
    bool installed;
    std::vector<Args> installerArgs;
    // Defaults to one go-ios run; cases that remove go-ios set it to 0.
    size_t goIosRuns = 1;
  } cases[] = {
      {"go-ios installs", [](SimIphone&) {}, true, "go-ios", true, {}},
      {"go-ios refuses the package, older syntax installs",
       [](SimIphone& s) { s.fault("ios", "error-log"); },
       true,
       "libimobiledevice",
       true,
       {{"-u", kPhoneA, "-i", "IPA"}}},
      {"go-ios absent, ideviceinstaller 1.2.0 refuses -i, newer syntax installs",
       [](SimIphone& s) {
         s.removeTool("ios");
         s.version("ideviceinstaller", "1.2.0");
       },
       true,
       "libimobiledevice",
       true,
       {{"-u", kPhoneA, "-i", "IPA"}, {"-u", kPhoneA, "install", "IPA"}},
       0},
      {"another installer error is not retried",
       [](SimIphone& s) {
         s.removeTool("ios");
         s.fault("ideviceinstaller", "fail");
       },
       false,
       "install-failed",
       false,
       {{"-u", kPhoneA, "-i", "IPA"}},
       0},
      {"installer exits 0 after a failed transfer",
       [](SimIphone& s) {
         // go-ios fails outright and the installer exits 0 after a failed transfer; the
         // transfer-failure text alone makes the result install-failed.
         s.fault("ios", "fail");
         s.fault("ideviceinstaller", "exit0-failed-transfer");
       },
       false,
       "install-failed",
       false,
       {{"-u", kPhoneA, "-i", "IPA"}}},
      {"go-ios transfer breaks off, installer absent",
       [](SimIphone& s) {
         // A broken go-ios transfer with no installer to fall back on gives install-failed, not
         // no-tools.
         s.fault("ios", "exit0-failed-transfer");
         s.removeTool("ideviceinstaller");
       },
       false,
       "install-failed",
       false,
       {}},
      {"neither tool",
       [](SimIphone& s) {
         s.removeTool("ios");
         s.removeTool("ideviceinstaller");
       },
       false,
       "no-tools",
       false,
       {},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimDevices f;
    f.sim.addDevice({.udid = kPhoneA, .installed = {"com.apple.mobilesafari"}});
    const std::string ipa = writeIpa(f.tmp / "app.ipa");
    c.setup(f.sim);
    const JSON r = f.devices.install(ipa, kPhoneA);
    EXPECT_EQ(r["ok"], c.ok) << r;
    // A success carries the tool used under "via", and a failure carries the code under "error";
    // c.via holds whichever of the two applies.
    EXPECT_EQ(r.value(c.ok ? "via" : "error", ""), c.via) << r;
    EXPECT_EQ(holds(f.sim.installed(kPhoneA), kBundle), c.installed);
    std::vector<Args> expectedArgs = c.installerArgs;
    for (Args& args : expectedArgs) std::replace(args.begin(), args.end(), std::string("IPA"), ipa);
    EXPECT_EQ(f.argsOf("ideviceinstaller"), expectedArgs);
    const auto go = f.sim.calls("ios");
    ASSERT_EQ(go.size(), c.goIosRuns);
    for (const JSON& call : go) {
      // go-ios gets install with the path and device as single --path= and --udid= arguments.
      EXPECT_EQ(call["args"], JSON({"install", "--path=" + ipa, "--udid=" + kPhoneA}));
      // No agent variable: with it go-ios starts a tunnel agent that stays.
      EXPECT_EQ(call["env"], JSON::object());
      EXPECT_FALSE(call.contains("startedBy")) << call;
    }
  }
}

TEST(DevicesInstall, FailureTextJoinsGoIosAndInstallerOutput) {
  SimDevices f;
  f.sim.addDevice({.udid = kPhoneA});
  const std::string ipa = writeIpa(f.tmp / "app.ipa");
  f.sim.fault("ios", "error-log");
  f.sim.fault("ideviceinstaller", "exit0-failed-transfer");
  const JSON r = f.devices.install(ipa, kPhoneA);
  // On failure the result holds exactly ok, error and output, with no "via".
  ASSERT_EQ(r, JSON({{"ok", false}, {"error", "install-failed"}, {"output", r["output"]}}));
  const std::string out = r["output"];
  // The go-ios text first, a blank line, then the installer's text.
  const size_t gap = out.find("\n\nCopying '");
  ASSERT_NE(gap, std::string::npos) << out;
  EXPECT_EQ(out.rfind("{\"time\"", 0), 0u) << out;
  EXPECT_NE(out.substr(0, gap).find("\"level\":\"ERROR\""), std::string::npos) << out;
  // The "wrote only" text comes from the installer's failed transfer, after the blank line that
  // separates it from the go-ios text.
  EXPECT_NE(out.find("wrote only"), std::string::npos);
}

// ideviceinstaller 1.2.0 answers the older "-i" with its usage text; that
// text is about our command line, not about the phone, and is not kept.
TEST(DevicesInstall, RefusedSyntaxLeavesNoUsageText) {
  // Runs once with the newer syntax succeeding and once with it failing, and the usage text from
  // the refused "-i" must be missing in both.
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the newer syntax fails" : "the newer syntax installs");
    SimDevices f;
    f.sim.addDevice({.udid = kPhoneA});
    f.sim.removeTool("ios");
    f.sim.version("ideviceinstaller", "1.2.0");
    if (fails) f.sim.fault("ideviceinstaller", "fail");
    const JSON r = f.devices.install(writeIpa(f.tmp / "app.ipa"), kPhoneA);
    EXPECT_EQ(r["ok"], !fails) << r;
    const std::string out = r["output"];
    EXPECT_EQ(out.find("Manage apps on iOS devices"), std::string::npos) << out;
    EXPECT_EQ(out.find("invalid option"), std::string::npos) << out;
    EXPECT_NE(out.find(fails ? "Could not connect to lockdownd" : "Install: Complete"),
              std::string::npos)
        << out;
  }
}

// Unplugged mid-install, both versions print "Device removed" and exit 0:
// nothing was installed, and the install must not count as done.
TEST(DevicesInstall, PhoneUnpluggedMidInstallIsAFailure) {
  for (const char* version : {"1.1.1", "1.2.0"}) {
    SCOPED_TRACE(version);
    SimDevices f;
    f.sim.addDevice({.udid = kPhoneA});
    f.sim.removeTool("ios");
    f.sim.version("ideviceinstaller", version);
    // The "unplug" fault makes the installer report "Device removed" partway through, and that
    // text must stay in the output for the user.
    f.sim.fault("ideviceinstaller", "unplug");
    const JSON r = f.devices.install(writeIpa(f.tmp / "app.ipa"), kPhoneA);
    EXPECT_EQ(r["ok"], false) << r;
    EXPECT_EQ(r["error"], "install-failed") << r;
    EXPECT_NE(r.value("output", "").find("ideviceinstaller: Device removed"), std::string::npos)
        << r;
    EXPECT_FALSE(holds(f.sim.installed(kPhoneA), kBundle));
  }
}

// The copy goes into a folder made fresh for it, never into a fixed shared
// path where another user may have planted a link.
TEST(DevicesInstall, NonAsciiPathGoesThroughAPrivateCopyThatIsRemoved) {
  SimDevices f;
  const ScopedTmpDir scratchRoot((f.tmp / "scratch").string());
  // A link named like the install copy is planted at scratch/vuzur/ipa/app-install.ipa, pointing
  // at victim; the test below shows the copy is made elsewhere and the link is left alone.
  std::filesystem::create_directories(f.tmp / "scratch" / "vuzur" / "ipa");
  const std::filesystem::path victim = f.tmp / "victim";
  std::ofstream(victim) << "keep";
  std::filesystem::create_symlink(victim, f.tmp / "scratch" / "vuzur" / "ipa" / "app-install.ipa");
  f.sim.addDevice({.udid = kPhoneA});
  f.sim.removeTool("ios");
  std::filesystem::create_directories(f.tmp / "Загрузки");
  const std::string ipa = writeIpa(f.tmp / "Загрузки" / "Приложение.ipa");

  const JSON r = f.devices.install(ipa, kPhoneA);
  EXPECT_EQ(r["ok"], true) << r;
  const std::vector<Args> calls = f.argsOf("ideviceinstaller");
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].size(), 4u);
  // The fourth argument after -u, the phone and -i is the package path the installer was given,
  // here the private copy.
  const std::filesystem::path copy = calls[0][3];
  EXPECT_EQ(copy.filename(), "app-install.ipa");
  EXPECT_EQ(copy.parent_path().parent_path(), f.tmp / "scratch");
  // The copy sits in a vuzur-ipa- prefixed folder directly under the redirected TMPDIR.
  EXPECT_EQ(copy.parent_path().filename().string().rfind("vuzur-ipa-", 0), 0u) << copy;
  // The tool read the package from the copy (the bundle id comes from its
  // Info.plist); the copy and its folder are gone afterwards, and the
  // planted link was not written through.
  EXPECT_TRUE(holds(f.sim.installed(kPhoneA), kBundle));
  EXPECT_FALSE(std::filesystem::exists(copy.parent_path()));
  EXPECT_TRUE(std::filesystem::exists(ipa));
  std::ifstream victimIn(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victimIn), {}), "keep");

  // Also when the install fails.
  f.sim.fault("ideviceinstaller", "fail");
  // A failed install must also remove its copy folder, so the scan below counts every vuzur-ipa-
  // entry left under the scratch root.
  EXPECT_EQ(f.devices.install(ipa, kPhoneA)["error"], "install-failed");
  int left = 0;
  for (const auto& e : std::filesystem::directory_iterator(f.tmp / "scratch"))
    left += e.path().filename().string().rfind("vuzur-ipa-", 0) == 0;
  EXPECT_EQ(left, 0);
}

TEST(DevicesInstall, AsciiPathIsUsedAsItIs) {
  SimDevices f;
  const ScopedTmpDir scratchRoot((f.tmp / "scratch").string());
  f.sim.addDevice({.udid = kPhoneA});
  f.sim.removeTool("ios");
  const std::string ipa = writeIpa(f.tmp / "plain.ipa");
  EXPECT_EQ(f.devices.install(ipa, kPhoneA)["ok"], true);
  // A path with only ASCII characters reaches the installer unchanged, with no copy made.
  EXPECT_EQ(f.argsOf("ideviceinstaller"), (std::vector<Args>{{"-u", kPhoneA, "-i", ipa}}));
}

TEST(DevicesInstalledList, GoIosFirstThenIdeviceinstallerInBothSyntaxes) {
  const struct {
    const char* name;
    std::function<void(SimIphone&)> setup;
    JSON okOrError;
    size_t installerRuns;
  } cases[] = {
      {"go-ios lists", [](SimIphone&) {}, true, 0},
      {"go-ios error line", [](SimIphone& s) { s.fault("ios", "error-log"); }, true, 1},
      {"1.2.0 refuses -l, list works",
       [](SimIphone& s) {
         // Version 1.2.0 refuses "-l", so the listing takes two installer runs, the second with
         // the newer syntax.
         s.removeTool("ios");
         s.version("ideviceinstaller", "1.2.0");
       },
       true, 2},
      {"installer fails",
       [](SimIphone& s) {
         s.removeTool("ios");
         s.fault("ideviceinstaller", "fail");
       },
       "list-failed", 1},
      {"neither tool",
       [](SimIphone& s) {
         s.removeTool("ios");
         s.removeTool("ideviceinstaller");
       },
       "no-tools", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimDevices f;
    f.sim.addDevice({.udid = kPhoneA,
                     .installed = {"com.apple.mobilesafari", "com.apple.Preferences", kBundle}});
    c.setup(f.sim);
    const JSON r = f.devices.installedList(kPhoneA);
    // okOrError holds either true or an error code string, and the JSON comparison picks which set
    // of checks applies.
    if (c.okOrError == true) {
      EXPECT_EQ(r["ok"], true) << r;
      // Whichever tool produced the listing, checkInstalled must find kBundle and must not find a
      // bundle that was never installed.
      EXPECT_EQ(checkInstalled(kBundle, r["output"]), "present") << r;
      EXPECT_EQ(checkInstalled("ru.example.other", r["output"]), "absent") << r;
    } else {
      // A failed listing carries only ok and error, with no output member.
      EXPECT_EQ(r, JSON({{"ok", false}, {"error", c.okOrError}}));
    }
    EXPECT_EQ(f.sim.calls("ideviceinstaller").size(), c.installerRuns);
  }
}

}  // namespace
