/*
 * Checks how the folder and machine helpers read the environment and per-user configuration.
 * `EnvGuard` sets `HOME`, `XDG_*` and `TMPDIR` for the length of one test and restores them
 * afterwards, so each case sees only its own values. Each Downloads case gets a fresh home folder
 * and its own configuration file, and the machine test compares names against `/proc` and fixed
 * expectations.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/machine.h"
#include "tests/platform/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Sets variables for one test and puts the old values back.
class EnvGuard {
 public:
  // Saves the value the variable has right now, or its absence, before applying the new value;
  // calling this twice for one name saves twice.
  void set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = ::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    apply(name, value);
  }
  ~EnvGuard() {
    // Restores in reverse order, so when a name was set several times its first saved value, the
    // original one, is the last applied.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
  }

 private:
  // A missing value unsets the variable instead of setting it to an empty string.
  static void apply(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

using Folders = TempDirTest;

TEST_F(Folders, DataFolderFollowsXdgDataHome) {
  EnvGuard env;
  env.set("HOME", dir_.string());
  env.set("XDG_DATA_HOME", (dir_ / "data").string());
  EXPECT_EQ(roamingDir(), (dir_ / "data" / "vuzur").string());
  // A relative `XDG_DATA_HOME` is ignored and the path falls back to the home folder.
  env.set("XDG_DATA_HOME", "relative/ignored");
  EXPECT_EQ(roamingDir(), dir_.string() + "/.local/share/vuzur");
  env.set("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(roamingDir(), dir_.string() + "/.local/share/vuzur");
  // `roamingDir` only computes the path; it does not create the folder.
  EXPECT_FALSE(fs::exists(dir_ / ".local"));
  EXPECT_EQ(homeDir(), dir_.string());
}

TEST_F(Folders, DownloadsFolderFromUserDirs) {
  struct Case {
    std::string userDirs;  // content of user-dirs.dirs; "-" for no file
    std::string expected;  // relative to the home folder unless absolute
  };
  const std::string absolute = (dir_ / "abs dl").string();
  const Case cases[] = {
      {"-", "/Downloads"},
      {"# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Загрузки\"\n", "/Загрузки"},
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"" + absolute + "\"\n", absolute},
      {"XDG_DOWNLOAD_DIR=\"$HOME/with \\\"quote\\\"/\"\n", "/with \"quote\""},
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", "/Downloads"},  // home itself is no Downloads folder
      {"XDG_DOWNLOAD_DIR=\"relative\"\n", "/Downloads"},
      {"XDG_DOWNLOAD_DIR=\"$HOMEX/dl\"\n", "/Downloads"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path home = dir_ / ("home" + std::to_string(n++));
    fs::create_directories(home / "config");
    if (c.userDirs != "-") std::ofstream(home / "config" / "user-dirs.dirs") << c.userDirs;
    EnvGuard env;
    env.set("HOME", home.string());
    env.set("XDG_CONFIG_HOME", (home / "config").string());
    // An absolute expectation under the scratch folder is used as it stands; any other
    // expectation, "/Downloads" included, is taken relative to this case's home folder.
    const std::string expected = c.expected[0] == '/' && c.expected != "/Downloads" &&
                                         c.expected.rfind(dir_.string(), 0) == 0
                                     ? c.expected
                                     : home.string() + c.expected;
    EXPECT_EQ(userDownloadsDir(), expected) << c.userDirs;
    // `userDownloadsDir` creates the folder it returns, the default one included.
    EXPECT_TRUE(fs::is_directory(expected)) << expected;
  }
}

TEST_F(Folders, ScratchFolderIsCreatedUnderTheTemporaryFolder) {
  EnvGuard env;
  env.set("TMPDIR", dir_.string());
  EXPECT_EQ(scratchDir("x"), (dir_ / "vuzur" / "x").string());
  EXPECT_TRUE(fs::is_directory(dir_ / "vuzur" / "x"));
  env.set("TMPDIR", std::nullopt);
  // Without `TMPDIR` the scratch folder is under `/tmp`; the probe folder is removed afterwards
  // because it lies outside the test's own folder.
  EXPECT_EQ(scratchDir("zz-scratch-probe"), "/tmp/vuzur/zz-scratch-probe");
  fs::remove("/tmp/vuzur/zz-scratch-probe");
}

TEST(Machine, NamesAndTags) {
  EXPECT_EQ(executableDir(), fs::canonical("/proc/self/exe").parent_path().string());
  EXPECT_EQ(tarExe(), "/usr/bin/tar");
  EXPECT_EQ(platformTag(), "mac");
  EXPECT_FALSE(computerName().empty());
  struct Case {
    std::string pretty, host, expected;
  };
  const Case cases[] = {
      {"Мой ноутбук", "laptop", "Мой ноутбук"},
      {"", "laptop", "laptop"},
      {"", "", "Mac"},
  };
  // The pretty name is preferred, then the host name, and when both are empty a fixed default is
  // returned.
  for (const auto& c : cases) EXPECT_EQ(computerNameFrom(c.pretty, c.host), c.expected);
}

}  // namespace
