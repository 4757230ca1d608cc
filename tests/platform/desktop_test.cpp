#include "platform/desktop.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <optional>

#include "platform/clipboard.h"
#include "tests/platform/temp_dir.h"
#include "tests/support/recording_opener.h"

namespace {

namespace fs = std::filesystem;

// A recording xdg-open first on PATH and a dead session bus, for each test.
class Desktop : public TempDirTest {
 protected:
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
  auto lines = recorded(expected.size());
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
}

TEST_F(Desktop, NothingOpensWithoutAnOpener) {
  setenv("PATH", (dir_ / "empty-bin").string().c_str(), 1);
  EXPECT_TRUE(xdgOpenPath().empty());
  EXPECT_FALSE(openExternal("https://example.com/"));
  openFolder(dir_);
}

TEST_F(Desktop, OpenFolderAndRevealFallBackToTheOpener) {
  const fs::path folder = dir_ / "Загрузки";
  fs::create_directories(folder);
  openFolder(folder);
  EXPECT_EQ(recorded(1), std::vector<std::string>{fileUri(folder)});
  // No file manager on the (dead) session bus: the holding folder opens.
  revealInFolder(folder / "app.ipa");
  EXPECT_EQ(recorded(2), (std::vector<std::string>{fileUri(folder), fileUri(folder)}));
}

TEST(Clipboard, ReportsFailureWithoutAClipboardOrWithBadText) {
  static std::string copied;
  setClipboardWriter(nullptr);
  EXPECT_FALSE(copyText("text"));
  setClipboardWriter([](const std::string& text) {
    copied = text;
    return true;
  });
  EXPECT_TRUE(copyText("Привет"));
  EXPECT_EQ(copied, "Привет");
  EXPECT_FALSE(copyText("bad \xC3"));
  EXPECT_EQ(copied, "Привет");
  setClipboardWriter([](const std::string&) { return false; });
  EXPECT_FALSE(copyText("refused"));
  setClipboardWriter(nullptr);
}

}  // namespace
