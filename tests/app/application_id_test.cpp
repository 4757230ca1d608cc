/*
 * Checks that applicationIdFor gives the plain application id for the user's own data folder,
 * however that path is spelled, and a distinct, valid D-Bus name for every other data folder. HOME
 * is pointed at a temporary folder so that the "own" folder can be created for real.
 */
#include "app/application_id.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(ApplicationId, TheUsersFolderHasThePlainIdEveryOtherFolderOneOfItsOwn) {
  TempDir home;
  ScopedEnv env("HOME", home.path());
  const std::string own = home.path() + "/.local/share/vuzur";
  std::filesystem::create_directories(own);
  // "link" points at .local, so "link/share/vuzur" reaches the own folder through a symlink.
  std::filesystem::create_directory_symlink(home.path() + "/.local", home.path() + "/link");

  // However the user's folder is written, it is one window.
  for (const std::string& dir : {own, own + "/", home.path() + "/.local/share/../share/vuzur",
                                 home.path() + "/link/share/vuzur"})
    EXPECT_EQ(applicationIdFor(dir), "ru.zezaduv58.Zezaduv58") << dir;

  // Two different non-default folders must not share an id, and a trailing slash must not change
  // one.
  const std::string demo = applicationIdFor(home.path() + "/demo/data/vuzur");
  const std::string test = applicationIdFor(home.path() + "/test/data/vuzur");
  EXPECT_NE(demo, test);
  EXPECT_EQ(demo, applicationIdFor(home.path() + "/demo/data/vuzur/"));
  // A valid D-Bus name: dot-separated elements of letters, digits, "_" and
  // "-", none starting with a digit.
  const std::regex valid(R"([A-Za-z_-][A-Za-z0-9_-]*(\.[A-Za-z_-][A-Za-z0-9_-]*)+)");
  for (const std::string& id : {demo, test}) {
    EXPECT_TRUE(std::regex_match(id, valid)) << id;
    // Each derived id is the plain id with one more element appended.
    EXPECT_EQ(id.rfind("ru.zezaduv58.Zezaduv58.", 0), 0u) << id;
    // D-Bus bus names are limited to 255 characters.
    EXPECT_LE(id.size(), 255u);
  }
}

}  // namespace
