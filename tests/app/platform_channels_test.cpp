/*
 * Tests the desktop-facing channels for opening links, copying text and revealing folders. It uses
 * a recording opener placed first on PATH and a clipboard writer that records into g_copied. SetUp
 * installs the globals and TearDown removes them in reverse order, then deletes the data folder.
 * Each call clears the shell and expects exactly one reply, stripped of its type and id.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "app/app_context.h"
#include "app/dispatcher.h"
#include "app/page_bridge.h"
#include "platform/clipboard.h"
#include "tests/support/model_graph.h"
#include "tests/support/recording_opener.h"
#include "tests/support/recording_shell.h"

namespace {

namespace fs = std::filesystem;

// Filled in by recordCopy, so tests can see what reached the clipboard.
std::string g_copied;

bool recordCopy(const std::string& text) {
  g_copied = text;
  return true;
}

bool refuseCopy(const std::string&) { return false; }

// The desktop channels with a recording xdg-open first on PATH, no file
// manager on the session bus and a recording clipboard.
class PlatformChannels : public ::testing::Test {
 protected:
  void SetUp() override {
    setPageShell(&shell);
    g_rpc = RpcContext{&graph.model, &graph.toolchain, &graph.backend, nullptr};
    g_model = &graph.model;
    opener_.emplace(graph.data);
    g_copied.clear();
    setClipboardWriter(&recordCopy);
  }
  void TearDown() override {
    setClipboardWriter(nullptr);
    opener_.reset();
    g_model = nullptr;
    g_rpc = RpcContext{};
    setPageShell(nullptr);
    fs::remove_all(graph.data);
  }

  // Replies are compared without "type" and "id", and a missing reply compares as null after the
  // count check has failed.
  JSON call(const std::string& channel, const JSON& args = JSON::array()) {
    shell.clear();
    handleRpc({{"channel", channel}, {"args", args}, {"id", 1}});
    const auto replies = shell.replies();
    EXPECT_EQ(replies.size(), 1u) << channel;
    JSON reply = replies.empty() ? JSON() : replies.back();
    reply.erase("type");
    reply.erase("id");
    return reply;
  }

  std::vector<std::string> opened(size_t count) { return opener_->opened(count); }

  static JSON ok(const JSON& data) { return {{"ok", true}, {"data", data}}; }
  static JSON failed(const std::string& message) {
    return {{"ok", false}, {"error", message}, {"kind", "error"}};
  }

  RecordingShell shell;
  ModelGraph graph;
  std::optional<RecordingOpener> opener_;
};

TEST_F(PlatformChannels, OpenExternalTakesOnlyLowerCaseWebAndStoreLinks) {
  const std::string badLink = "Некорректная ссылка";
  struct Case {
    JSON args;
    JSON reply;
  };
  // Only lower-case http, https and the store scheme are accepted, with no leading space; a link
  // that is accepted but fails to open gets a message that contains the link.
  const Case cases[] = {
      {{"https://example.com/pay?id=1"}, ok(true)},
      {{"ms-windows-store://pdp/?productid=9NBLGGH4NNS1"}, ok(true)},
      {{"http://127.0.0.1/"}, ok(true)},
      {{"HTTPS://example.com/"}, failed(badLink)},
      {{"Http://example.com/"}, failed(badLink)},
      {{"ftp://example.com/"}, failed(badLink)},
      {{" https://example.com/"}, failed(badLink)},
      {JSON::array(), failed(badLink)},
      {{42}, failed(badLink)},
      {{"https://exa mple.com/"},
       failed("Не удалось открыть браузер. Скопируйте ссылку и откройте её вручную: "
              "https://exa mple.com/")},
  };
  for (const auto& c : cases) EXPECT_EQ(call("app:openExternal", c.args), c.reply) << c.args;
  // Three links were opened: the space-containing one failed to open. Sorting makes the check
  // independent of the order of opening.
  auto lines = opened(3);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"http://127.0.0.1/", "https://example.com/pay?id=1",
                                             "ms-windows-store://pdp/?productid=9NBLGGH4NNS1"}));
}

TEST_F(PlatformChannels, OpenExternalFailsWithoutABrowser) {
  // PATH now holds only the data folder, where there is no opener, so the launch fails.
  setenv("PATH", graph.data.c_str(), 1);
  EXPECT_EQ(call("app:openExternal", {"https://example.com/"}),
            failed("Не удалось открыть браузер. Скопируйте ссылку и откройте её вручную: "
                   "https://example.com/"));
}

TEST_F(PlatformChannels, CopyTextTakesUpTo8192Bytes) {
  // The limit is in bytes, not characters: 8192 ASCII letters pass, and one more byte is refused.
  const std::string limit(8192, 'a');
  // Two-byte letters: 4,096 of them are 8,192 bytes.
  std::string cyrillic;
  for (int i = 0; i < 4096; ++i) cyrillic += "ж";
  struct Case {
    ClipboardWriter writer;
    JSON args;
    JSON reply;
    std::string copied;
  };
  const Case cases[] = {
      {&recordCopy, {limit}, ok(true), limit},
      {&recordCopy, {cyrillic}, ok(true), cyrillic},
      {&recordCopy, {limit + "a"}, failed("Некорректный текст"), ""},
      {&recordCopy, {cyrillic + "ж"}, failed("Некорректный текст"), ""},
      {&recordCopy, JSON::array(), ok(true), ""},
      {&refuseCopy, {"text"}, failed("Не удалось скопировать"), ""},
      {nullptr, {"text"}, failed("Не удалось скопировать"), ""},
  };
  for (const auto& c : cases) {
    g_copied = "untouched";
    setClipboardWriter(c.writer);
    EXPECT_EQ(call("app:copyText", c.args), c.reply);
    const bool copied = c.reply["ok"] == true;
    // With a null writer nothing writes g_copied, so only the recording writer's cases are
    // checked; a refused case must leave it untouched.
    if (copied || c.writer == &recordCopy) {
      EXPECT_EQ(g_copied, copied ? c.copied : "untouched") << c.args;
    }
  }
}

TEST_F(PlatformChannels, CopyLogAnswersTheClipboardsResult) {
  // An empty log still copies, as an empty string.
  EXPECT_EQ(call("model:copyLog"), ok(true));
  EXPECT_EQ(g_copied, "");
  graph.model.set({{"downloadLog", "первая строка\nвторая"}});
  EXPECT_EQ(call("model:copyLog"), ok(true));
  EXPECT_EQ(g_copied, "первая строка\nвторая");
  setClipboardWriter(nullptr);
  // With no clipboard writer, the clipboard failure comes back as successful data false, not as an
  // error reply.
  EXPECT_EQ(call("model:copyLog"), ok(false));
}

TEST_F(PlatformChannels, FoldersOpenInTheFileManager) {
  // Nothing downloaded yet: there is nothing to reveal, and the reply is still true.
  EXPECT_EQ(call("app:platform"), ok("mac"));
  // Nothing downloaded: nothing to reveal, still answered true.
  EXPECT_EQ(call("model:revealIPA"), ok(true));

  const fs::path downloads = fs::path(graph.data) / "Downloads";
  EXPECT_EQ(call("app:openDownloads"), ok(true));
  EXPECT_TRUE(fs::is_directory(downloads));
  // Opening downloads creates the folder first and then passes its file URI to the opener.
  EXPECT_EQ(opened(1), std::vector<std::string>{fileUri(downloads)});

  graph.model.set({{"downloadedIPA", (downloads / "app.ipa").string()}});
  EXPECT_EQ(call("model:revealIPA"), ok(true));
  // Revealing a downloaded file opens its containing folder, not the file itself.
  EXPECT_EQ(opened(2), (std::vector<std::string>{fileUri(downloads), fileUri(downloads)}));
}

}  // namespace
