#include <gtest/gtest.h>

#include "devices/devices.h"
#include "devices/install_output.h"
#include "devices/tool_dirs.h"

namespace {

using Strings = std::vector<std::string>;

const std::string kDashed = "00008101-000A1B2C3D4E5F60";
const std::string kLong40 = "0123456789abcdef0123456789ABCDEF01234567";

TEST(ExtractUdids, FindsBothFormsAtTheirBoundaries) {
  const struct {
    std::string text;
    Strings udids;
  } cases[] = {
      {"", {}},
      {"no devices here", {}},
      // One of each form, out of order and repeated: sorted, once each.
      {kLong40 + "\n" + kDashed + "\n" + kDashed + "\n", {kDashed, kLong40}},
      {R"({"deviceList":[")" + kDashed + R"("]})", {kDashed}},
      // The case is kept as written; both spellings count as different.
      {"00008101-000a1b2c3d4e5f60 00008101-000A1B2C3D4E5F60",
       {"00008101-000A1B2C3D4E5F60", "00008101-000a1b2c3d4e5f60"}},
      // 25 digits are the least, 40 the most; 24 and 41 are not UDIDs.
      {std::string(25, 'a'), {std::string(25, 'a')}},
      {std::string(24, 'a'), {}},
      {std::string(40, 'f'), {std::string(40, 'f')}},
      {std::string(41, 'f'), {}},
      // A long run glued to a letter has no word boundary.
      {std::string(30, '1') + "x", {}},
      {"x" + std::string(30, '1'), {}},
      {"udid:" + std::string(30, '1') + ",", {std::string(30, '1')}},
      // The dashed form needs exactly 8 and 16 digits around the dash.
      {"0000810-000A1B2C3D4E5F60", {}},
      {"00008101-000A1B2C3D4E5F6", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(extractUdids(c.text), c.udids) << c.text;
}

TEST(ExtractUdids, SurvivesAVeryLongLine) {
  std::string text(300000, 'z');
  text += " " + kDashed;
  EXPECT_EQ(extractUdids(text), Strings{kDashed});
}

TEST(LooksLikeToolError, MatchesTheErrorWordsInAnyAsciiCase) {
  const struct {
    const char* line;
    bool error;
  } cases[] = {
      {"ERROR: Device 0000 not found!", true},
      {"No device found.", true},
      {"Could not connect to lockdownd", true},
      {"Unable to open", true},
      {"Install FAILED", true},
      {"Usage: ideviceinfo [OPTIONS]", true},
      {"iPhone Анны", false},
      {"", false},
      {"Mirror Finder", false},
  };
  for (const auto& c : cases) EXPECT_EQ(looksLikeToolError(c.line), c.error) << c.line;
}

TEST(InstallDetectors, TellFailuresFromSuccessfulOutput) {
  const struct {
    const char* text;
    bool goError, transfer, syntax;
  } cases[] = {
      {R"({"level":"error","msg":"installing","time":"2024"})", true, false, false},
      {R"({"level" : "FATAL","msg":"x"})", true, false, false},
      {R"({"level":"info","msg":"installing"})", false, false, false},
      {"time=1 level=error msg=x", true, false, false},
      {"level=warning msg=error-free", false, false, false},
      {"ERROR: AFC Write error", false, true, false},
      {"afc error: 7", false, true, false},
      {"Wrote only 10 of 200 bytes", false, true, false},
      {"Could not receive data", false, true, false},
      {"Failed to upload the package", false, true, false},
      {"Installation failed", false, true, false},
      {"Install: Complete", false, false, false},
      // "error:" counts only at a line start and followed by white space.
      {"Copying\n  error: device locked", false, true, false},
      {"no error:here", false, false, false},
      {"saw an error: later in the line", false, false, false},
      {"Unknown option -i", false, false, true},
      {"ideviceinstaller: unrecognized option '--install'", false, false, true},
      {"ERROR: Invalid option", false, true, true},
      {"No mode/command was supplied", false, false, true},
      {"Unknown command", false, false, true},
      // ideviceinstaller 1.1.1 and 1.2.0 when the phone goes mid-install.
      {"Installing 'ru.example.app'\n\rInstall: CreatingStagingDirectory (5%)\n"
       "ideviceinstaller: Device removed\n",
       false, true, false},
      // 1.2.0's getopt answer to "-i" (1.1.1 refuses "install" with "No
      // mode/command was supplied.").
      {"ideviceinstaller: invalid option -- 'i'\nUsage: ideviceinstaller OPTIONS\n\nManage apps "
       "on iOS devices.\n",
       false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(goHasError(c.text), c.goError);
    EXPECT_EQ(transferFailed(c.text), c.transfer);
    EXPECT_EQ(syntaxUnsupported(c.text), c.syntax);
  }
}

// cli_setup.go prints it on stderr with every command.
const std::string kGoIosNotice =
    "{\"time\":\"2026-12-13T16:39:06.285660113Z\",\"level\":\"WARN\",\"msg\":\"go-ios agent is "
    "not running. You might need to start it with 'ios tunnel start' for ios17+. Use "
    "ENABLE_GO_IOS_AGENT=user for userspace tunnel or ENABLE_GO_IOS_AGENT=kernel for kernel "
    "tunnel for the experimental daemon mode.\"}\n";

TEST(CheckInstalled, AnyListingThatSucceededIsAnAnswer) {
  const std::string list =
      "com.apple.mobilesafari Safari 17.5\ncom.apple.Preferences Settings 17.5\n"
      "ru.example.app Пример 1.0\n";
  const std::string installerList =
      "CFBundleIdentifier, CFBundleShortVersionString, CFBundleDisplayName\n"
      "com.apple.mobilesafari, \"17.5\", \"Safari\"\ncom.apple.Preferences, \"17.5\", "
      "\"Settings\"\nru.example.app, \"1.0\", \"Пример\"\n";
  const struct {
    std::string bundle, text, answer;
  } cases[] = {
      {"ru.example.app", list, "present"},
      {"ru.example.ap", list, "absent"},
      {"RU.example.app", list, "absent"},
      {"ru.example.app", installerList, "present"},
      // `ios apps --list` and `ideviceinstaller -l` list user apps only; a
      // phone may have none, one or two.
      {"ru.example.app", "com.apple.mobilesafari\nru.example.app\n", "present"},
      {"ru.example.app", "ru.example.app Пример 1.0\n", "present"},
      {"ru.example.app", "", "unknown"},
      {"ru.example.app", " \n", "unknown"},
      {"ru.example.app", "CFBundleIdentifier, CFBundleVersion, CFBundleDisplayName\n", "absent"},
      // go-ios's standing notice names no bundle, on a phone with no app or
      // with the one asked for.
      {"ru.example.app", kGoIosNotice, "absent"},
      {"ru.example.app", kGoIosNotice + "ru.example.app Пример 1.0\n", "present"},
      {"ru.example.app", list + "could not read the rest", "unknown"},
      {"ru.example.app", list + "time=1 level=error msg=x", "unknown"},
      {"ru.example.app", list + "ERR connection lost", "unknown"},
      {"ru.example.app", list + "Failed", "unknown"},
      // A dotted token glued to other text still counts on its own.
      {"ru.example.app", "1ru.example.app x.y a.b", "present"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(checkInstalled(c.bundle, c.text), c.answer) << c.bundle << "\n" << c.text;
}

TEST(DeviceToolDirs, OwnFolderFirstThenTheSearchPath) {
  EXPECT_EQ(deviceToolDirs("/app/tools", "/usr/local/bin:/usr/bin::/bin:"),
            (Strings{"/app/tools", "/usr/local/bin", "/usr/bin", "/bin"}));
  EXPECT_EQ(deviceToolDirs("/app/tools", ""), Strings{"/app/tools"});
  // A relative entry names a folder under wherever the app was started.
  EXPECT_EQ(deviceToolDirs("/app/tools", "bin:./tools:/usr/bin:~/bin"),
            (Strings{"/app/tools", "/usr/bin"}));
}

}  // namespace
