#include "platform/desktop.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/clipboard.h"
#include "tests/platform/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string fileUri(const fs::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string text = uri;
  g_free(uri);
  return text;
}

// Puts a recording xdg-open first on PATH and a dead session bus in place,
// restoring both afterwards.
class Desktop : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    fs::create_directories(dir_ / "bin");
    record_ = dir_ / "opened.txt";
    std::ofstream(dir_ / "bin" / "xdg-open")
        << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << record_.string() << "'\n";
    fs::permissions(dir_ / "bin" / "xdg-open", fs::perms::owner_all);
    savePath_ = getenv("PATH") ? getenv("PATH") : "";
    const char* bus = getenv("DBUS_SESSION_BUS_ADDRESS");
    saveBus_ = bus ? std::optional<std::string>(bus) : std::nullopt;
    setenv("PATH", ((dir_ / "bin").string() + ":" + savePath_).c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir_ / "no-bus").string()).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", savePath_.c_str(), 1);
    if (saveBus_) {
      setenv("DBUS_SESSION_BUS_ADDRESS", saveBus_->c_str(), 1);
    } else {
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    TempDirTest::TearDown();
  }

  // The opener's recorded arguments once count calls have arrived.
  std::vector<std::string> recorded(size_t count) {
    std::vector<std::string> lines;
    for (int i = 0; i < 250; ++i) {
      lines.clear();
      std::ifstream in(record_);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return lines;
  }

  fs::path record_;
  std::string savePath_;
  std::optional<std::string> saveBus_;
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
