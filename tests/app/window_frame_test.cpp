/*
 * Checks the saved window frame: a save followed by a load returns the same position, size and
 * maximized flag, damaged or out-of-range files load as nothing, and the state folder follows
 * XDG_STATE_HOME only when it is absolute. Each fixture test works in its own mkdtemp folder,
 * which is removed afterwards.
 */
#include "app/window_frame.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class WindowFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zz-frame-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

TEST_F(WindowFrameTest, SavedFrameComesBackIntoANewFolder) {
  // None of the folders on this path exist yet, so the save has to create them.
  const std::string path = dir_ + "/state/vuzur/window-frame.json";
  ASSERT_TRUE(saveWindowFrame(path, {-20, 40, 1300, 900, true}));
  auto frame = loadWindowFrame(path);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->x, -20);
  EXPECT_EQ(frame->y, 40);
  EXPECT_EQ(frame->width, 1300);
  EXPECT_EQ(frame->height, 900);
  EXPECT_TRUE(frame->maximized);
  // No ".tmp" file may be left beside the saved one.
  EXPECT_FALSE(fs::exists(path + ".tmp"));
}

// A leftover "<name>.tmp" (a folder here) no longer stops the frame from
// being saved.
TEST_F(WindowFrameTest, SavedBesideALeftoverTemporaryName) {
  const std::string path = dir_ + "/window-frame.json";
  fs::create_directories(path + ".tmp");
  ASSERT_TRUE(saveWindowFrame(path, {1, 2, 1200, 800, false}));
  ASSERT_TRUE(loadWindowFrame(path));
  EXPECT_EQ(loadWindowFrame(path)->width, 1200);
}

TEST_F(WindowFrameTest, DamagedFilesAreIgnoredAndSmallSizesRaisedToTheMinimum) {
  const std::string path = dir_ + "/f.json";
  // Rejected in turn: empty text, non-JSON, a non-object, a width given as a string, a zero width,
  // a huge width, and a missing y.
  const char* unusable[] = {"",
                            "not json",
                            "[1,2]",
                            R"({"x":1,"y":2,"width":"9","height":800})",
                            R"({"x":1,"y":2,"width":0,"height":800})",
                            R"({"x":1,"y":2,"width":5000000,"height":800})",
                            R"({"x":1,"width":1200,"height":800})"};
  for (const char* text : unusable) {
    std::ofstream(path, std::ios::trunc) << text;
    EXPECT_FALSE(loadWindowFrame(path)) << text;
  }
  // 300 by 200 is below the minimum, so both sides come back raised to it, and the absent
  // maximized flag reads as false.
  std::ofstream(path, std::ios::trunc) << R"({"x":1,"y":2,"width":300,"height":200})";
  auto frame = loadWindowFrame(path);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, kWindowMinWidth);
  EXPECT_EQ(frame->height, kWindowMinHeight);
  EXPECT_FALSE(frame->maximized);
  EXPECT_FALSE(loadWindowFrame(dir_ + "/missing.json"));
}

TEST(WindowStateDir, FollowsXdgStateHomeElseHome) {
  const char* oldState = getenv("XDG_STATE_HOME");
  const std::string savedState = oldState ? oldState : "";
  // HOME is set if it was absent, so the fallback paths below have a known base.
  setenv("HOME", getenv("HOME") ? getenv("HOME") : "/home/u", 1);
  const std::string home = getenv("HOME");
  setenv("XDG_STATE_HOME", "/x/state", 1);
  EXPECT_EQ(windowStateDir(), "/x/state/vuzur");
  // A relative XDG_STATE_HOME is ignored, giving the same fallback as when it is unset.
  setenv("XDG_STATE_HOME", "relative/state", 1);
  EXPECT_EQ(windowStateDir(), home + "/.local/state/vuzur");
  unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(windowStateDir(), home + "/.local/state/vuzur");
  EXPECT_EQ(windowFrameFile(), home + "/.local/state/vuzur/window-frame.json");
  // Restores the variable only if it existed; otherwise the unsetenv above has already left it as
  // it was found.
  if (oldState) setenv("XDG_STATE_HOME", savedState.c_str(), 1);
}

}  // namespace
