/*
 * Tests addIpatool, which copies a chosen ipatool program into the user tools folder and writes a
 * manifest holding its SHA-256 digest, and how a Toolchain then chooses and installs that tool.
 * Each test gets a fresh temporary tree with a data folder and an app folder that ships no tool
 * unless the test writes one. A refused or failed add leaves the earlier tool and manifest as they
 * were.
 */
#include "apple/add_ipatool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "apple/toolchain.h"
#include "platform/digests.h"
#include "platform/json.h"
#include "tests/apple/temp_tree.h"

namespace fs = std::filesystem;

namespace {

// The simulated tool, located through a build-time folder macro.
const std::string kSimTool = std::string(ZZ_SIM_IPATOOL_TOOLS_DIR) + "/ipatool";

// A data folder "data" whose user tools folder receives the tool, and an
// executable folder "app" that ships no App Store tool (the installed
// package).
struct AddIpatoolTest : ::testing::Test {
  TempTree tree;
  // Keeps this variable set to an empty value for the whole test.
  ScopedEnv noEnv{"ROVIR_ADE_VAZUV_AZE", ""};
  std::string tools = userToolsDir(tree.path("data"));

  Toolchain make() { return Toolchain(tree.path("data"), tree.path("app")); }
  // Writes a file and gives the owner read, write and execute, which addIpatool expects of its
  // source.
  std::string executable(const std::string& rel, const std::string& bytes) {
    const std::string p = tree.write(rel, bytes);
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }
};

TEST_F(AddIpatoolTest, SimulatedToolIsProvisionedThroughTheOrdinaryPath) {
  const AddIpatoolResult r = addIpatool(kSimTool, tools);
  ASSERT_TRUE(r.ok) << r.message;
  const std::string digest = sha256File(kSimTool);
  EXPECT_NE(r.message.find("Компонент App Store добавлен"), std::string::npos) << r.message;
  EXPECT_NE(r.message.find(digest), std::string::npos) << r.message;

  // The manifest names the copied file and its digest under the darwin-universal variant.
  const JSON manifest = JSON::parse(readAll(tools + "/ipatool-cpp-manifest.json"));
  EXPECT_EQ(manifest["variants"]["darwin-universal"]["file"], "ipatool");
  EXPECT_EQ(manifest["variants"]["darwin-universal"]["sha256"], digest);
  EXPECT_TRUE(fs::status(tools + "/ipatool").permissions() != fs::perms::none);
  EXPECT_EQ(::access((tools + "/ipatool").c_str(), X_OK), 0);

  // Provisioning finds the user's folder, checks the digest and installs
  // the copy into the data folder.
  Toolchain t = make();
  ASSERT_TRUE(t.hasManifest());
  // With no tool under app, the user tools folder is the one chosen.
  EXPECT_EQ(t.toolsDir(), fs::weakly_canonical(tools).string());
  std::vector<std::string> progress;
  t.prepare([&](const std::string& s) { progress.push_back(s); });
  EXPECT_TRUE(t.currentIpatool());
  // Preparing copies the verified tool into data/bin, with the same digest as the source.
  EXPECT_EQ(t.ipatoolPath(), tree.path("data/bin/ipatool"));
  EXPECT_EQ(sha256File(t.ipatoolPath()), digest);
}

TEST_F(AddIpatoolTest, SameToolTwiceChangesNothingAndANewBuildReplacesIt) {
  const std::string first = executable("src/one", "#!/bin/sh\necho one\n");
  ASSERT_TRUE(addIpatool(first, tools).ok);
  // The timestamp and manifest text let the repeated add prove it rewrote nothing.
  const auto stamp = fs::last_write_time(tools + "/ipatool");
  const std::string manifestBefore = readAll(tools + "/ipatool-cpp-manifest.json");

  const AddIpatoolResult again = addIpatool(first, tools);
  EXPECT_TRUE(again.ok) << again.message;
  EXPECT_NE(again.message.find("уже добавлен"), std::string::npos) << again.message;
  EXPECT_EQ(fs::last_write_time(tools + "/ipatool"), stamp);
  EXPECT_EQ(readAll(tools + "/ipatool-cpp-manifest.json"), manifestBefore);

  Toolchain before = make();
  before.prepare([](const std::string&) {});
  ASSERT_TRUE(before.currentIpatool());

  const std::string second = executable("src/two", "#!/bin/sh\necho two\n");
  ASSERT_TRUE(addIpatool(second, tools).ok);
  EXPECT_EQ(readAll(tools + "/ipatool"), "#!/bin/sh\necho two\n");
  // The next start verifies the new build and replaces the old copy.
  Toolchain after = make();
  // The installed copy no longer matches the new manifest, so it is not current until
  // ensureIpatool replaces it.
  EXPECT_FALSE(after.currentIpatool());
  EXPECT_TRUE(after.ensureIpatool());
  EXPECT_EQ(readAll(after.ipatoolPath()), "#!/bin/sh\necho two\n");
  // Only the tool and its manifest: no temporary files left behind.
  std::vector<std::string> names;
  // Listing the folder exposes any temporary file the adds might have left.
  for (const auto& e : fs::directory_iterator(tools)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ipatool", "ipatool-cpp-manifest.json"}));
}

TEST_F(AddIpatoolTest, BadSourcesAreRefusedWithWhatToDo) {
  const std::string plain = tree.write("src/plain", "#!/bin/sh\n");
  // Read and write only, no execute bit, for the "not executable" case.
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  const std::string empty = executable("src/empty", "");
  fs::create_directories(tree.path("src/folder"));
  struct Case {
    const char* name;
    std::string source;
    const char* says;
  };
  // Each bad source must fail with its own message and leave no manifest, so the Toolchain below
  // still finds none.
  const std::vector<Case> cases = {
      {"no path", "", "Укажите путь к программе ipatool"},
      {"missing file", tree.path("src/none"), "не найден"},
      {"folder", tree.path("src/folder"), "это папка"},
      {"not executable", plain, "не исполняемый"},
      {"empty file", empty, "пустой"},
  };
  for (const Case& c : cases) {
    const AddIpatoolResult r = addIpatool(c.source, tools);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_NE(r.message.find(c.says), std::string::npos) << c.name << ": " << r.message;
    EXPECT_FALSE(fs::exists(tools + "/ipatool-cpp-manifest.json")) << c.name;
  }
  EXPECT_FALSE(make().hasManifest());
}

TEST_F(AddIpatoolTest, ReadOnlyToolsFolderKeepsTheEarlierTool) {
  const std::string first = executable("src/one", "#!/bin/sh\necho one\n");
  ASSERT_TRUE(addIpatool(first, tools).ok);
  const std::string manifestBefore = readAll(tools + "/ipatool-cpp-manifest.json");
  // Read and execute only: the folder can be listed but not written.
  fs::permissions(tools, fs::perms::owner_read | fs::perms::owner_exec);

  const AddIpatoolResult r = addIpatool(executable("src/two", "#!/bin/sh\necho two\n"), tools);
  // Write permission is restored before any check so the temporary tree can still be removed.
  fs::permissions(tools, fs::perms::owner_all);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("Нет прав на запись в папку"), std::string::npos) << r.message;
  EXPECT_EQ(readAll(tools + "/ipatool"), "#!/bin/sh\necho one\n");
  EXPECT_EQ(readAll(tools + "/ipatool-cpp-manifest.json"), manifestBefore);
}

TEST_F(AddIpatoolTest, ToolShippedWithTheApplicationWins) {
  ASSERT_TRUE(addIpatool(executable("src/user", "#!/bin/sh\necho user\n"), tools).ok);
  const std::string shipped = "#!/bin/sh\necho shipped\n";
  tree.write("app/resources/tools/ipatool", shipped);
  // The shipped manifest carries the correct digest of the shipped file, and that folder is then
  // chosen over the user's.
  tree.write(
      "app/resources/tools/ipatool-cpp-manifest.json",
      JSON{{"variants",
            {{"darwin-universal",
              {{"file", "ipatool"}, {"sha256", sha256Hex(shipped.data(), shipped.size())}}}}}}
          .dump());
  Toolchain t = make();
  EXPECT_EQ(t.toolsDir(), fs::weakly_canonical(tree.path("app/resources/tools")).string());
}

}  // namespace
