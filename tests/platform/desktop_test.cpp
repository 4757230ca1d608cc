/*
 * Tests the desktop helpers that open links, open folders and reveal files through `xdg-open`, and
 * the writer-based `copyText`. The `Desktop` fixture puts a `RecordingOpener` in the temp folder.
 * Tests read back what it was asked to open, or replace its script to choose an exit status. The
 * clipboard test swaps in its own writers and checks what reaches them.
 */
#include "platform/desktop.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>

#include "platform/clipboard.h"
#include "tests/platform/temp_dir.h"
#include "tests/support/recording_opener.h"

namespace {

namespace fs = std::filesystem;

// A recording xdg-open first on PATH and a dead session bus, for each test.
class Desktop : public TempDirTest {
 protected:
  // The opener is built after the base `SetUp` because it lives in `dir_`, and it is destroyed
  // before the base `TearDown` for the same reason.
  void SetUp() override {
    TempDirTest::SetUp();
    opener_.emplace(dir_);
  }
  void TearDown() override {
    opener_.reset();
    TempDirTest::TearDown();
  }

  std::vector<std::string> recorded(size_t count) { return opener_->opened(count); }

  std::optional<RecordingOpener> opener_;
};

TEST_F(Desktop, OpenExternalHandsValidLinksToTheOpener) {
  EXPECT_EQ(xdgOpenPath(), dir_ / "bin" / "xdg-open");
  struct Case {
    std::string url;
    bool opened;
  };
  // Links with any scheme and an authority pass. Empty text, text without a scheme, spaces, angle
  // brackets, control characters, relative paths, invalid bytes and a bad percent escape are
  // refused before any opener runs.
  const Case cases[] = {
      {"https://example.com/path?q=1&x=%20y#top", true},
      {"ms-windows-store://pdp/?productid=9NBLGGH4NNS1", true},
      {"http://127.0.0.1:8080/", true},
      {"", false},
      {"not a url", false},
      {"https://exa mple.com/", false},
      {"https://example.com/<script>", false},
      {"https://example.com/\n", false},
      {"/relative/path", false},
      {"https://example.com/\xff\xfe", false},
      {"https://example.com/%zz", false},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    EXPECT_EQ(openExternal(c.url), c.opened) << c.url;
    if (c.opened) expected.push_back(c.url);
  }
  // Both lists are sorted, so only the set of opened links is compared, not their order.
  auto lines = recorded(expected.size());
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
}

// xdg-open exits at once; its status says whether a handler took the link.
TEST_F(Desktop, OpenExternalTrustsTheOpenersExitStatus) {
  struct Case {
    const char* name;
    const char* script;  // body of the opener
    bool opened;
  };
  // A zero exit counts as opened, and a non-zero exit or death by signal does not. An opener still
  // running when the 300 wait ends also counts as opened, and the 3-second bound shows the call
  // does not wait for it.
  const Case cases[] = {
      {"handed over", "exit 0", true},
      {"no handler for https", "echo 'xdg-open: no method available' >&2; exit 3", false},
      {"no browser", "exit 4", false},
      {"killed", "kill -9 $$", false},
      {"still running: a browser in its place", "sleep 5", true},
  };
  for (const Case& c : cases) {
    // Truncating rewrites only the script text, so the file keeps its earlier permissions.
    std::ofstream(opener_->binDir() / "xdg-open", std::ios::trunc) << "#!/bin/sh\n"
                                                                   << c.script << "\n";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(openExternal("https://example.com/pay", 300), c.opened) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << c.name;
  }
}

TEST_F(Desktop, NothingOpensWithoutAnOpener) {
  // `PATH` names a folder that holds no opener.
  setenv("PATH", (dir_ / "empty-bin").string().c_str(), 1);
  EXPECT_TRUE(xdgOpenPath().empty());
  EXPECT_FALSE(openExternal("https://example.com/"));
  // Called only to show that it returns quietly when nothing can open a folder.
  openFolder(dir_);
}

TEST_F(Desktop, OpenFolderAndRevealFallBackToTheOpener) {
  const fs::path folder = dir_ / "Загрузки";
  fs::create_directories(folder);
  openFolder(folder);
  EXPECT_EQ(recorded(1), std::vector<std::string>{fileUri(folder)});
  // No file manager on the (dead) session bus: the holding folder opens.
  revealInFolder(folder / "app.ipa");
  // With no file manager answering, revealing a file opens the folder that holds it, so the same
  // URI is recorded twice.
  EXPECT_EQ(recorded(2), (std::vector<std::string>{fileUri(folder), fileUri(folder)}));
}

TEST(Clipboard, ReportsFailureWithoutAClipboardOrWithBadText) {
  // Static so the capture-less lambdas below can reach it.
  static std::string copied;
  setClipboardWriter(nullptr);
  EXPECT_FALSE(copyText("text"));
  setClipboardWriter([](const std::string& text) {
    copied = text;
    return true;
  });
  EXPECT_TRUE(copyText("Привет"));
  EXPECT_EQ(copied, "Привет");
  // Invalid UTF-8 is refused before the writer runs, so `copied` keeps the earlier text.
  EXPECT_FALSE(copyText("bad \xC3"));
  EXPECT_EQ(copied, "Привет");
  setClipboardWriter([](const std::string&) { return false; });
  // A writer's own false is passed on to the caller.
  EXPECT_FALSE(copyText("refused"));
  setClipboardWriter(nullptr);
}

}  // namespace
