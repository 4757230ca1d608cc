#pragma once

#include <fcntl.h>
#include <gio/gio.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

// A real gnome-keyring-daemon on a private session bus, with its files in a
// temporary folder: the user's own keyring is never reached. The bus lives
// as long as the test process (libsecret and GIO keep their connection to
// it); each PrivateKeyring starts a fresh, unlocked keyring daemon on it and
// stops it again.
class PrivateKeyring {
 public:
  // Only the bus, without a keyring daemon: the Secret Service is absent.
  struct BusOnly {};
  explicit PrivateKeyring(BusOnly) { ensureBus(); }

  PrivateKeyring() {
    ensureBus();
    const std::string root = home_.path();
    const std::string run = root + "/run";
    std::filesystem::create_directories(run);
    ::chmod(run.c_str(), 0700);
    std::vector<std::string> env = {
        "HOME=" + root,
        "XDG_DATA_HOME=" + root + "/data",
        "XDG_CONFIG_HOME=" + root + "/config",
        "XDG_CACHE_HOME=" + root + "/cache",
        "XDG_RUNTIME_DIR=" + run,
        "DBUS_SESSION_BUS_ADDRESS=" + busAddress(),
        "PATH=/usr/bin:/bin",
    };
    int in[2];
    if (::pipe(in) != 0) throw std::runtime_error("pipe");
    ::fcntl(in[1], F_SETFD, FD_CLOEXEC);
    daemon_ = spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                    env, in[0]);
    ::close(in[0]);
    // The login keyring is created and unlocked with this password.
    const std::string password = "zz-test-password";
    if (::write(in[1], password.data(), password.size()) < 0) {
    }
    ::close(in[1]);
    waitForName("org.freedesktop.secrets");
    waitForDefaultCollection();
  }

  ~PrivateKeyring() {
    if (daemon_ <= 0) return;
    secret_service_disconnect();
    ::kill(daemon_, SIGTERM);
    int status = 0;
    ::waitpid(daemon_, &status, 0);
  }

  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;

 private:
  struct Bus {
    TempDir dir;
    pid_t pid = -1;
    std::string address;
  };

  static Bus& bus() {
    static Bus b;
    return b;
  }
  static std::string busAddress() { return bus().address; }

  static void stopBus() {
    if (bus().pid > 0) ::kill(bus().pid, SIGTERM);
  }

  static void ensureBus() {
    Bus& b = bus();
    if (b.pid > 0) return;
    const std::string socket = b.dir.path() + "/bus";
    const std::string config = b.dir.path() + "/bus.conf";
    // No service folders: nothing is activated on demand, so an absent
    // keyring stays absent.
    std::ofstream(config)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
           "Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type>"
           "<listen>unix:path="
        << socket
        << "</listen><auth>EXTERNAL</auth>"
           "<policy context=\"default\"><allow send_destination=\"*\"/>"
           "<allow own=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n";
    b.address = "unix:path=" + socket;
    b.pid = spawn({"dbus-daemon", "--nofork", "--config-file=" + config}, {"PATH=/usr/bin:/bin"});
    std::atexit(stopBus);
    for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::setenv("DBUS_SESSION_BUS_ADDRESS", b.address.c_str(), 1);
    // The socket file appears before the daemon accepts on it: a loaded
    // machine sees a refused connection for a moment.
    GDBusConnection* conn = nullptr;
    for (int i = 0; i < 500 && !conn; ++i) {
      conn = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
      if (!conn) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!conn) throw std::runtime_error("private session bus did not start");
    // Losing the bus at process end must not end the process early.
    g_dbus_connection_set_exit_on_close(conn, FALSE);
    g_object_unref(conn);
  }

  // Starts a child with the given environment, stdin from stdinFd (or
  // /dev/null) and its output discarded. The child ends with this process
  // even when the test crashes.
  static pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     int stdinFd = -1) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("cannot start " + argv[0]);
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(stdinFd >= 0 ? stdinFd : null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execvpe(args[0], args.data(), envp.data());
      ::_exit(127);
    }
    return pid;
  }

  static void waitForName(const char* name) {
    GDBusConnection* conn = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    bool owned = false;
    for (int i = 0; i < 1000 && !owned; ++i) {
      GVariant* reply = g_dbus_connection_call_sync(
          conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
          2000, nullptr, nullptr);
      if (reply) {
        gboolean has = FALSE;
        g_variant_get(reply, "(b)", &has);
        g_variant_unref(reply);
        owned = has;
      }
      if (!owned) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    g_object_unref(conn);
    if (!owned) throw std::runtime_error(std::string(name) + " did not appear");
  }

  static void waitForDefaultCollection() {
    for (int i = 0; i < 500; ++i) {
      SecretService* service =
          secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr);
      SecretCollection* collection =
          service ? secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                     SECRET_COLLECTION_NONE, nullptr, nullptr)
                  : nullptr;
      const bool ready = collection && !secret_collection_get_locked(collection);
      if (collection) g_object_unref(collection);
      if (service) g_object_unref(service);
      if (ready) return;
      secret_service_disconnect();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("the keyring's default collection did not appear");
  }

  TempDir home_;
  pid_t daemon_ = -1;
};
