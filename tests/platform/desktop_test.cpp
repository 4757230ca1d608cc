#include "platform/desktop.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/clipboard.h"
#include "platform/process_runner.h"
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

// A file manager on a private session bus that records ShowItems calls.
class FakeFileManager {
 public:
  explicit FakeFileManager(const std::string& address) : address_(address) {
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [this] { return ready_; });
  }
  ~FakeFileManager() {
    if (loop_) g_main_loop_quit(loop_);
    thread_.join();
  }
  bool ready() {
    std::lock_guard lock(mutex_);
    return owned_;
  }
  std::vector<std::string> waitForCall() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [this] { return !calls_.empty(); });
    return calls_;
  }

 private:
  void serve() {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    loop_ = g_main_loop_new(context, FALSE);
    if (bus) {
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
          "<node><interface name='org.freedesktop.FileManager1'>"
          "<method name='ShowItems'><arg type='as' direction='in'/>"
          "<arg type='s' direction='in'/></method></interface></node>",
          nullptr);
      static const GDBusInterfaceVTable vtable = {
          [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
            auto* fake = static_cast<FakeFileManager*>(self);
            gchar** uris = nullptr;
            const gchar* startup = nullptr;
            g_variant_get(parameters, "(^as&s)", &uris, &startup);
            {
              std::lock_guard lock(fake->mutex_);
              fake->calls_.push_back(std::string(method) + ":" + startup);
              for (gchar** u = uris; u && *u; ++u) fake->calls_.push_back(*u);
            }
            g_strfreev(uris);
            fake->changed_.notify_all();
            g_dbus_method_invocation_return_value(invocation, nullptr);
          },
          nullptr,
          nullptr,
          {}};
      g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0],
                                        &vtable, this, nullptr, nullptr);
      GVariant* owned = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr,
          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      {
        std::lock_guard lock(mutex_);
        owned_ = owned != nullptr;
      }
      if (owned) g_variant_unref(owned);
      g_dbus_node_info_unref(node);
    }
    {
      std::lock_guard lock(mutex_);
      ready_ = true;
    }
    changed_.notify_all();
    g_main_loop_run(loop_);
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::string address_;
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
  bool owned_ = false;
  std::vector<std::string> calls_;
};

TEST_F(Desktop, RevealAsksTheFileManagerOverTheSessionBus) {
  const ProcResult daemon = runProcess(
      "/usr/bin/dbus-daemon", {"--session", "--fork", "--print-address=1", "--print-pid=1"});
  ASSERT_EQ(daemon.exitCode, 0) << daemon.output;
  std::istringstream lines(daemon.output);
  std::string address, pid;
  std::getline(lines, address);
  std::getline(lines, pid);
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  {
    FakeFileManager fileManager(address);
    ASSERT_TRUE(fileManager.ready());
    const fs::path item = dir_ / "Загрузки" / "app.ipa";
    revealInFolder(item);
    EXPECT_EQ(fileManager.waitForCall(), (std::vector<std::string>{"ShowItems:", fileUri(item)}));
  }
  ::kill(std::stoi(pid), SIGTERM);
  EXPECT_FALSE(fs::exists(record_));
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
