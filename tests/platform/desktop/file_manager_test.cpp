/*
 * Tests that revealing a file asks a file manager over the D-Bus session bus. The test starts a
 * private `dbus-daemon` and points `DBUS_SESSION_BUS_ADDRESS` at it, and it empties `PATH` so no
 * opener program can answer instead. `FakeFileManager` runs a GLib main loop on its own thread,
 * claims the `org.freedesktop.FileManager1` name and records each `ShowItems` call under a mutex.
 * The constructor waits until the thread has finished its setup, and `waitForCall` waits for the
 * first recorded call. The expected call is an empty startup id and the item's file URI.
 * Environment variables are restored and the daemon is killed at the end.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/desktop.h"
#include "platform/process_runner.h"
#include "tests/platform/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A file manager on a private session bus that records ShowItems calls.
class FakeFileManager {
 public:
  // Waits at most 10 seconds for the serving thread to finish setting up; it returns either way,
  // so callers check `ready()`.
  explicit FakeFileManager(const std::string& address) : address_(address) {
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [this] { return ready_; });
  }
  // Quitting the loop lets `serve` close the connection and return, so `join` can finish.
  ~FakeFileManager() {
    if (loop_) g_main_loop_quit(loop_);
    thread_.join();
  }
  // Reports whether the bus name request got a reply, not merely that setup finished.
  bool ready() {
    std::lock_guard lock(mutex_);
    return owned_;
  }
  // Waits at most 10 seconds for any call and returns a copy; an empty list means no call came in
  // time.
  std::vector<std::string> waitForCall() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [this] { return !calls_.empty(); });
    return calls_;
  }

 private:
  // A private context, pushed as this thread's default, makes the connection dispatch its method
  // calls on this thread's loop. The loop is created even when connecting fails, so the destructor
  // can always quit it.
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
      // Static because the table must outlive the registration. The handler captures nothing, so
      // it converts to the C callback, and `self` is the `this` passed at registration.
      static const GDBusInterfaceVTable vtable = {
          [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
            auto* fake = static_cast<FakeFileManager*>(self);
            gchar** uris = nullptr;
            const gchar* startup = nullptr;
            // `^as` yields a newly allocated string array, freed below, while `&s` borrows a
            // pointer into `parameters` that must not be freed.
            g_variant_get(parameters, "(^as&s)", &uris, &startup);
            {
              std::lock_guard lock(fake->mutex_);
              // The first entry is "method:startup id", followed by one entry per URI, which is
              // the shape the test compares against.
              fake->calls_.push_back(std::string(method) + ":" + startup);
              for (gchar** u = uris; u && *u; ++u) fake->calls_.push_back(*u);
            }
            g_strfreev(uris);
            fake->changed_.notify_all();
            // `nullptr` replies with an empty result, which the declared method has no output
            // arguments for.
            g_dbus_method_invocation_return_value(invocation, nullptr);
          },
          nullptr,
          nullptr,
          {}};
      g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0],
                                        &vtable, this, nullptr, nullptr);
      // Claims the well-known name with a 5000 ms timeout; the reply is `nullptr` on error or
      // timeout.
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
      // Set on every path, including a failed connection, so the constructor's wait always ends.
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
  // Guards `ready_`, `owned_` and `calls_`; `changed_` is notified after each of them changes.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
  bool owned_ = false;
  std::vector<std::string> calls_;
};

using FileManagerReveal = TempDirTest;

TEST_F(FileManagerReveal, AsksTheFileManagerOverTheSessionBus) {
  // `--fork` lets the call return once the daemon is running. Both print options write to standard
  // output, the address line first and the pid line second, which is the order they are read in.
  const ProcResult daemon = runProcess(
      "/usr/bin/dbus-daemon", {"--session", "--fork", "--print-address=1", "--print-pid=1"});
  ASSERT_EQ(daemon.exitCode, 0) << daemon.output;
  std::istringstream lines(daemon.output);
  std::string address, pid;
  std::getline(lines, address);
  std::getline(lines, pid);
  // Saved as optional so an unset variable is restored as unset, not as empty.
  const char* savedBus = getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::optional<std::string> saved =
      savedBus ? std::optional<std::string>(savedBus) : std::nullopt;
  // No opener either, so only the bus can show the item.
  const std::string savedPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", dir_.c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  {
    // The scope destroys the fake, ending its connection, before the daemon is killed.
    FakeFileManager fileManager(address);
    ASSERT_TRUE(fileManager.ready());
    const fs::path item = dir_ / "Загрузки" / "app.ipa";
    // The expected URI is built by GLib from the same path; the file itself need not exist.
    gchar* uri = g_filename_to_uri(item.c_str(), nullptr, nullptr);
    revealInFolder(item);
    EXPECT_EQ(fileManager.waitForCall(), (std::vector<std::string>{"ShowItems:", uri}));
    g_free(uri);
  }
  ::kill(std::stoi(pid), SIGTERM);
  setenv("PATH", savedPath.c_str(), 1);
  if (saved) {
    setenv("DBUS_SESSION_BUS_ADDRESS", saved->c_str(), 1);
  } else {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

}  // namespace
