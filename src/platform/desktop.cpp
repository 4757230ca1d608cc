#include "platform/desktop.h"

#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string_view>
#include <thread>

#include "platform/env_var.h"
#include "platform/search_path.h"
#include "platform/utf8_clean.h"

namespace fs = std::filesystem;

namespace {

constexpr int kDbusTimeoutMs = 5000;

struct GFreeDeleter {
  void operator()(gchar* p) const { g_free(p); }
};
using GText = std::unique_ptr<gchar, GFreeDeleter>;

// The opener must not inherit the application's ignored SIGPIPE.
void restoreSignals(gpointer) { ::signal(SIGPIPE, SIG_DFL); }

GPid spawnOpener(const std::string& argument, GSpawnFlags extra) {
  const fs::path opener = xdgOpenPath();
  if (opener.empty()) return 0;
  const std::string program = opener.string();
  gchar* argv[] = {const_cast<gchar*>(program.c_str()), const_cast<gchar*>(argument.c_str()),
                   nullptr};
  const auto flags =
      static_cast<GSpawnFlags>(G_SPAWN_STDIN_FROM_DEV_NULL | G_SPAWN_STDOUT_TO_DEV_NULL |
                               G_SPAWN_STDERR_TO_DEV_NULL | extra);
  GError* error = nullptr;
  GPid pid = 0;
  const gboolean started =
      g_spawn_async(nullptr, argv, nullptr, flags, restoreSignals, nullptr, &pid, &error);
  if (error) g_error_free(error);
  return started ? (pid > 0 ? pid : 1) : 0;
}

// Starts xdg-open with one argument and does not wait for it. Without
// G_SPAWN_DO_NOT_REAP_CHILD GLib starts it through an intermediate child, so
// that no zombie is left behind.
bool startOpener(const std::string& argument) {
  return spawnOpener(argument, static_cast<GSpawnFlags>(0)) != 0;
}

// Runs xdg-open and judges it by its exit status: it hands the link to the
// desktop and exits at once, non-zero when no handler or browser took it. One
// still running after waitMs is taken as a browser started in its place; it is
// reaped in the background.
bool runOpener(const std::string& argument, int waitMs) {
  const GPid pid = spawnOpener(argument, G_SPAWN_DO_NOT_REAP_CHILD);
  if (pid == 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    int status = 0;
    const pid_t waited = ::waitpid(pid, &status, WNOHANG);
    if (waited == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (waited < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

std::string fileUri(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  GText uri(g_filename_to_uri((ec ? path : absolute).c_str(), nullptr, nullptr));
  return uri ? std::string(uri.get()) : std::string();
}

// ShowItems on a private connection to the session bus, so that the call
// needs no main loop and no shared connection state.
bool showItemOverDbus(const std::string& uri) {
  GError* error = nullptr;
  GText address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!address) {
    if (error) g_error_free(error);
    return false;
  }
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!bus) {
    if (error) g_error_free(error);
    return false;
  }
  const gchar* uris[] = {uri.c_str(), nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kDbusTimeoutMs, nullptr, &error);
  if (reply) g_variant_unref(reply);
  if (error) g_error_free(error);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return reply != nullptr;
}

// Characters that may not appear in a URL unencoded; GLib's parser lets
// some of them through in host names.
bool hasForbiddenCharacter(const std::string& url) {
  for (const char ch : url) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte <= 0x20 || byte == 0x7F) return true;
    if (std::string_view("<>\"{}|\\^`").find(ch) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

fs::path xdgOpenPath() {
  for (const std::string& folder : searchPathEntries(envVar("PATH"))) {
    const fs::path candidate = fs::path(folder.empty() ? "." : folder) / "xdg-open";
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

bool openExternal(const std::string& url, int waitMs) {
  if (url.empty() || utf8Clean(url).size() != url.size() || hasForbiddenCharacter(url)) {
    return false;
  }
  if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) return false;
  return runOpener(url, waitMs);
}

void openFolder(const fs::path& folder) {
  const std::string uri = fileUri(folder);
  if (!uri.empty()) startOpener(uri);
}

void revealInFolder(const fs::path& path) {
  std::thread([path] {
    try {
      const std::string uri = fileUri(path);
      if (uri.empty() || !showItemOverDbus(uri)) openFolder(path.parent_path());
    } catch (...) {
    }
  }).detach();
}
