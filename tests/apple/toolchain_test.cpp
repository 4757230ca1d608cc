/*
 * Checks Toolchain on a real temporary folder tree: the folders it uses and the environment it
 * gives the tool, which manifests it accepts, which tools folder it picks, when the ios file
 * counts as usable, how it installs and re-checks the ipatool copy in data/bin, and what errors it
 * raises. Each test writes its files first and only then builds a Toolchain with make(), so every
 * check sees the tree as it stands at that point.
 */
#include "apple/toolchain.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "errors/app_error.h"
#include "platform/digests.h"
#include "tests/apple/temp_tree.h"

namespace fs = std::filesystem;

namespace {

const std::string kTool = "#!/bin/sh\necho simulated\n";

// Hex SHA-256 of the bytes; the tests derive a distinct uppercase variant from it, so its letters
// are lowercase.
std::string digestOf(const std::string& bytes) {
  return sha256Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Pastes name and digest into the JSON unescaped, so in the backslash case four source backslashes
// become two in the text and one in the parsed name; the extra "other" key shows unknown keys are
// tolerated.
std::string manifest(const std::string& file, const std::string& sha) {
  return R"({"variants":{"darwin-universal":{"file":")" + file + R"(","sha256":")" + sha +
         R"("}},"other":1})";
}

// Data folder "data", executable folder "app" with resources/tools holding
// the tool and its manifest.
struct ToolchainTest : ::testing::Test {
  TempTree tree;
  // Clears the tools-folder variable for each test, so a value in the caller's environment cannot
  // change which folder is picked.
  ScopedEnv noEnv{"ROVIR_ADE_VAZUV_AZE", ""};

  void shipTool(const std::string& dir, const std::string& bytes, const std::string& sha) {
    tree.write(dir + "/ipatool", bytes);
    tree.write(dir + "/ipatool-cpp-manifest.json", manifest("ipatool", sha));
  }
  Toolchain make() { return Toolchain(tree.path("data"), tree.path("app")); }
  // Lists data/bin to prove an install leaves no temporary file behind; directory_iterator throws
  // if that folder does not exist.
  std::vector<std::string> binEntries() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(tree.path("data/bin")))
      names.push_back(e.path().filename().string());
    return names;
  }
};

TEST_F(ToolchainTest, FoldersAndToolEnvironment) {
  Toolchain t = make();
  EXPECT_EQ(t.binDir(), tree.path("data/bin"));
  EXPECT_EQ(t.downloadsDir(), tree.path("data/Downloads"));
  EXPECT_EQ(t.configDir(), tree.path("data/appstore-cpp-v1"));
  EXPECT_EQ(t.goIosPath(), tree.path("data/bin/ios"));
  EXPECT_EQ(t.ipatoolStateDir(), tree.path("data/appstore-cpp-v1/.ipatool"));
  // ipatool's HOME is private; without a session bus its keyring is the
  // passphrase-protected file.
  const std::map<std::string, std::string> env = {
      {"HOME", tree.path("data/appstore-cpp-v1")},
      {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
      {"IPATOOL_CONFIG_DIR", tree.path("data/appstore-cpp-v1/.ipatool")},
      {"IPATOOL_PASSPHRASE", ""},
      {"IPATOOL_CPP_DIAG", ""}};
  EXPECT_EQ(t.toolEnv(), env);
  // With no manifest shipped, the tool counts as absent and its path is empty, not the data/bin
  // location.
  EXPECT_FALSE(t.hasManifest());
  EXPECT_EQ(t.ipatoolPath(), "");
}

TEST_F(ToolchainTest, ManifestAcceptanceRules) {
  const std::string good = digestOf(kTool);
  std::string upper = good;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  // A manifest passes only if it parses, has a darwin-universal variant, names a plain file (no
  // folder parts, backslash, colon or empty name) and gives a 64-digit hex digest as a string;
  // digit case does not matter at this stage.
  const std::vector<Case> cases = {
      {"valid", manifest("ipatool", good), true},
      {"uppercase digest", manifest("ipatool", upper), true},
      {"parent reference", manifest("../ipatool", good), false},
      {"subfolder", manifest("sub/ipatool", good), false},
      {"backslash", manifest("sub\\\\ipatool", good), false},
      {"colon", manifest("c:ipatool", good), false},
      {"empty name", manifest("", good), false},
      {"63 digits", manifest("ipatool", good.substr(1)), false},
      {"65 digits", manifest("ipatool", good + "a"), false},
      {"non-hex digit", manifest("ipatool", "g" + good.substr(1)), false},
      {"number digest", R"({"variants":{"darwin-universal":{"file":"ipatool","sha256":5}}})",
       false},
      {"no variant", R"({"variants":{"linux":{"file":"ipatool","sha256":")" + good + "\"}}}",
       false},
      {"not json", "{", false},
  };
  for (const Case& c : cases) {
    tree.write("app/resources/tools/ipatool-cpp-manifest.json", c.text);
    Toolchain t = make();
    EXPECT_EQ(t.hasManifest(), c.accepted) << c.name;
    if (c.accepted) {
      EXPECT_EQ(t.ipatoolPath(), tree.path("data/bin/ipatool")) << c.name;
      // toolsDir is resolved through symlinks, so the expectation resolves the temp path the same
      // way.
      EXPECT_EQ(t.toolsDir(), fs::weakly_canonical(tree.path("app/resources/tools")).string());
    }
  }
}

TEST_F(ToolchainTest, EnvironmentFolderWinsAndInvalidOneIsSkipped) {
  shipTool("app/resources/tools", kTool, digestOf(kTool));
  shipTool("app/tools", kTool, digestOf(kTool));
  shipTool("extra", kTool, digestOf(kTool));
  {
    ScopedEnv env("ROVIR_ADE_VAZUV_AZE", tree.path("extra"));
    EXPECT_EQ(make().toolsDir(), fs::weakly_canonical(tree.path("extra")).string());
    // An invalid manifest in the environment folder is skipped rather than reported, and the
    // search falls back to resources/tools.
    tree.write("extra/ipatool-cpp-manifest.json", manifest("../ipatool", digestOf(kTool)));
    EXPECT_EQ(make().toolsDir(), fs::weakly_canonical(tree.path("app/resources/tools")).string());
  }
  // Later candidates are found when the earlier ones have no manifest.
  fs::remove(tree.path("app/resources/tools/ipatool-cpp-manifest.json"));
  EXPECT_EQ(make().toolsDir(), fs::weakly_canonical(tree.path("app/tools")).string());
}

TEST_F(ToolchainTest, GoIosMustBeLargerThanOneMebibyte) {
  shipTool("app/resources/tools", kTool, digestOf(kTool));
  tree.write("app/resources/tools/ios", std::string(1048576, 'x'));
  Toolchain exact = make();
  // At exactly 1048576 bytes the ios file is rejected, so locateGoIos finds nothing and goIosPath
  // falls back to data/bin/ios.
  EXPECT_EQ(exact.locateGoIos(), "");
  EXPECT_EQ(exact.goIosPath(), tree.path("data/bin/ios"));
  std::vector<std::string> progress;
  // With no installed copy and no usable ios file, prepare reports two steps: preparing the App
  // Store component, then fetching the iPhone component.
  exact.prepare([&](const std::string& s) { progress.push_back(s); });
  EXPECT_EQ(progress, (std::vector<std::string>{"Готовим компонент App Store…",
                                                "Скачиваем компонент для "
                                                "iPhone…"}));

  // This file is one byte over the limit and sits in a later candidate folder than the manifest;
  // it is chosen while the too-small one is passed over.
  tree.write("app/tools/ios", std::string(1048577, 'x'));
  Toolchain larger = make();
  EXPECT_EQ(larger.goIosPath(), tree.path("app/tools/ios"));
  progress.clear();
  larger.prepare([&](const std::string& s) { progress.push_back(s); });
  EXPECT_TRUE(progress.empty());  // copy already current, ios present
}

TEST_F(ToolchainTest, DamagedCopyIsReinstalledBeforeTheNextRun) {
  shipTool("app/resources/tools", kTool, digestOf(kTool));
  Toolchain t = make();
  // Before any install there is no copy, so the check fails; ensureIpatool then copies the tool
  // and makes it executable for owner and others.
  EXPECT_FALSE(t.currentIpatool());
  EXPECT_TRUE(t.ensureIpatool());
  EXPECT_EQ(readAll(t.ipatoolPath()), kTool);
  const fs::perms perms = fs::status(t.ipatoolPath()).permissions();
  EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
  EXPECT_NE(perms & fs::perms::others_exec, fs::perms::none);

  tree.write("data/bin/ipatool", "tampered");
  // The same object notices the tampered file, so the copy is checked against the file on each
  // call, not remembered.
  EXPECT_FALSE(t.currentIpatool());
  EXPECT_TRUE(t.ensureIpatool());
  EXPECT_EQ(readAll(t.ipatoolPath()), kTool);
  fs::remove(t.ipatoolPath());
  EXPECT_TRUE(t.ensureIpatool());
  EXPECT_EQ(binEntries(), std::vector<std::string>{"ipatool"});
}

TEST_F(ToolchainTest, InstallFailuresNameTheStageAndLeaveNoTemporaryFile) {
  const std::string good = digestOf(kTool);
  std::string upper = good;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  struct Case {
    const char* name;
    std::string shipped;  // "" ships no tool file
    std::string sha;
    std::string messageStart;
    std::string detail;
  };
  // A wrong tool file fails at the verify stage, and so does an uppercase declared digest,
  // although the manifest check accepts it; a missing tool fails at the source stage with ENOENT.
  const std::vector<Case> cases = {
      {"damaged", "other bytes", good, "Служебный компонент App Store повреждён",
       "Zezaduv58: компонент App Store недоступен; этап: verify; код: APPSTORE_HASH_MISMATCH."},
      {"uppercase digest", kTool, upper, "Служебный компонент App Store повреждён",
       "Zezaduv58: компонент App Store недоступен; этап: verify; код: APPSTORE_HASH_MISMATCH."},
      {"missing", "", good, "Не удалось восстановить компонент App Store",
       "Zezaduv58: компонент App Store недоступен; этап: source; код: ENOENT."},
  };
  for (const Case& c : cases) {
    fs::remove_all(tree.path("app"));
    // A previous copy is planted so each case can show that a failed install leaves it as it was.
    tree.write("data/bin/ipatool", "previous copy");
    tree.write("app/resources/tools/ipatool-cpp-manifest.json", manifest("ipatool", c.sha));
    if (!c.shipped.empty()) tree.write("app/resources/tools/ipatool", c.shipped);
    Toolchain t = make();
    try {
      t.ensureIpatool();
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const AppError& e) {
      EXPECT_EQ(e.kind, "APPSTORE_COMPONENT_UNAVAILABLE") << c.name;
      EXPECT_TRUE(std::string(e.what()).starts_with(c.messageStart)) << c.name << e.what();
      EXPECT_TRUE(std::string(e.what()).find("zezaduv58.ru") != std::string::npos) << c.name;
      EXPECT_EQ(e.detail, c.detail) << c.name;
    }
    // The old copy survives unchanged and no temporary file is left next to it.
    EXPECT_EQ(readAll(tree.path("data/bin/ipatool")), "previous copy") << c.name;
    EXPECT_EQ(binEntries(), std::vector<std::string>{"ipatool"}) << c.name;
  }
}

TEST_F(ToolchainTest, PrepareWithoutManifestFails) {
  Toolchain t = make();
  try {
    t.prepare(nullptr);
    ADD_FAILURE() << "no failure";
  } catch (const AppError& e) {
    EXPECT_EQ(std::string(e.what()),
              "В этой версии Zezaduv58 нет компонента для работы с App Store. Скачайте свежую "
              "версию с zezaduv58.ru.");
    EXPECT_EQ(e.kind, "error");
  }
  // prepare creates the config and download folders before it fails on the missing manifest.
  EXPECT_TRUE(fs::is_directory(tree.path("data/appstore-cpp-v1")));
  EXPECT_TRUE(fs::is_directory(tree.path("data/Downloads")));
  try {
    t.ensureIpatool();
    ADD_FAILURE() << "no failure";
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind, "APPSTORE_COMPONENT_UNAVAILABLE");
  }
}

TEST_F(ToolchainTest, OutputPathCleansTheId) {
  Toolchain t = make();
  // The name is app-<id>.ipa in Downloads, with every byte outside letters, digits, dot, hyphen
  // and underscore turned into an underscore: "com.ex ample/../x" becomes "com.ex_ample_.._x", and
  // three two-byte Cyrillic letters give six underscores.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"123456789", "app-123456789.ipa"},
      {"com.example.My-App_2", "app-com.example.My-App_2.ipa"},
      {"com.ex ample/../x", "app-com.ex_ample_.._x.ipa"},
      {"", "app-.ipa"},
      {"при", "app-______.ipa"},
  };
  for (const auto& [id, name] : cases)
    EXPECT_EQ(t.outputPath(id), tree.path("data/Downloads/" + name)) << id;
}

}  // namespace
