/*
 * Tests how the phone stack facts are found. usbmuxdStatus probes candidate socket paths, and
 * phoneStackFacts joins that status with a pair-record folder to name the untrusted devices.
 * systemPhoneStackPlaces takes the paths from the environment, and the model's device refresh
 * publishes the facts into its state. Sockets are made in a temporary folder, either listening or
 * bound and then closed, so each status arises without the system daemon.
 */
#include "devices/phone_stack.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "tests/devices/sim_devices.h"
#include "tests/devices/temp_folder.h"
#include "tests/support/model_graph.h"
#include "tests/support/scoped_env.h"

namespace {

// A Unix socket at path; listening until close() when listen is true, else
// left behind like the socket of a daemon that died.
struct UnixSocket {
  // Binding creates the socket file at path. Closing it afterwards leaves that file with nothing
  // accepting on it, which is what the "refusing" cases connect to.
  UnixSocket(const std::string& path, bool listening) {
    fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0) << path;
    if (listening) {
      EXPECT_EQ(::listen(fd, 4), 0);
    } else {
      ::close(fd);
      fd = -1;
    }
  }
  ~UnixSocket() {
    if (fd >= 0) ::close(fd);
  }
  int fd = -1;
};

// Gives devices in the shape phoneStackFacts reads: one object per UDID with an id and a fixed
// name.
JSON deviceList(std::initializer_list<std::string> udids) {
  JSON list = JSON::array();
  for (const std::string& id : udids) list.push_back({{"id", id}, {"name", "iPhone"}});
  return list;
}

TEST(PhoneStack, UsbmuxdStatusFromTheSocket) {
  TempFolder dir;
  const std::string running = (dir / "running").string();
  const std::string dead = (dir / "dead").string();
  const std::string missing = (dir / "missing").string();
  const std::string plainFile = (dir / "file").string();
  std::ofstream(plainFile) << "not a socket";
  UnixSocket listener(running, true);
  UnixSocket leftover(dead, false);

  const struct {
    const char* name;
    std::vector<std::string> sockets;
    std::string status;
  } cases[] = {
      {"nothing to look at", {}, "unknown"},
      {"no socket", {missing}, "absent"},
      {"listening", {running}, "running"},
      {"socket of a dead daemon", {dead}, "refusing"},
      {"a plain file in its place", {plainFile}, "refusing"},
      {"second place answers", {missing, running}, "running"},
      {"dead first, listening second", {dead, running}, "running"},
  };
  // Any place that accepts a connection gives "running", even after a dead one. A file that
  // refuses, whether a dead socket or a plain file, gives "refusing", a missing file "absent", and
  // an empty list "unknown".
  for (const auto& c : cases) EXPECT_EQ(usbmuxdStatus(c.sockets), c.status) << c.name;
}

TEST(PhoneStack, UntrustedAreListedDevicesWithoutPairRecordWhileUsbmuxdRuns) {
  TempFolder dir;
  const std::string socket = (dir / "usbmuxd").string();
  std::filesystem::create_directories(dir / "lockdown");
  // Only phone A has a pair record, so once the daemon listens only phone B is reported untrusted.
  std::ofstream(dir / "lockdown" / (kPhoneA + ".plist")) << "<plist/>";
  PhoneStackPlaces places{{socket}, (dir / "lockdown").string()};

  // The daemon is not there: nothing can be said about trust.
  EXPECT_EQ(phoneStackFacts(places, deviceList({kPhoneA, kPhoneB})),
            (JSON{{"usbmuxd", "absent"}, {"untrusted", JSON::array()}}));

  UnixSocket listener(socket, true);
  EXPECT_EQ(phoneStackFacts(places, deviceList({kPhoneA, kPhoneB})),
            (JSON{{"usbmuxd", "running"}, {"untrusted", {kPhoneB}}}));
  EXPECT_EQ(phoneStackFacts(places, JSON::array())["untrusted"], JSON::array());
  // A UDID that would leave the folder is never looked up.
  EXPECT_EQ(phoneStackFacts(places, deviceList({"../" + kPhoneA}))["untrusted"], JSON::array());
  // A record folder that is not there says nothing either way for the
  // tools (the daemon keeps its own), but no record means no trust.
  places.pairRecordDir = (dir / "none").string();
  EXPECT_EQ(phoneStackFacts(places, deviceList({kPhoneA}))["untrusted"], JSON({kPhoneA}));
}

TEST(PhoneStack, SocketAddressOfTheToolsComesFirst) {
  {
    // A UNIX: address in the tools' variable loses its prefix and is tried before the two standard
    // places. The record folder stays the system one, and ScopedEnv restores the variable when the
    // block ends.
    ScopedEnv env("USBMUXD_SOCKET_ADDRESS", "UNIX:/tmp/zz-usbmuxd");
    const PhoneStackPlaces p = systemPhoneStackPlaces();
    EXPECT_EQ(p.usbmuxdSockets,
              (std::vector<std::string>{"/tmp/zz-usbmuxd", "/var/run/usbmuxd", "/run/usbmuxd"}));
    EXPECT_EQ(p.pairRecordDir, "/var/lib/lockdown");
  }
  {
    // A host and port address names no Unix socket, so no socket place is given at all.
    ScopedEnv env("USBMUXD_SOCKET_ADDRESS", "127.0.0.1:27015");
    EXPECT_TRUE(systemPhoneStackPlaces().usbmuxdSockets.empty());
  }
}

TEST(PhoneStack, RefreshPublishesTheFactsOnlyWhenTheyChange) {
  TempFolder dir;
  SimDevices phones;
  ModelGraph graph;
  phones.aim(graph.devices);
  int stackChanges = 0;
  JSON lastStack;
  // Counts a change only when a state message carries a phoneStack value different from the last
  // one seen. Other channels and repeated facts are ignored.
  graph.model.emit = [&](const std::string& channel, const JSON& data) {
    if (channel != "state" || data.value("phoneStack", JSON()) == lastStack) return;
    lastStack = data["phoneStack"];
    ++stackChanges;
  };
  // Both places lie in the temporary folder, so the machine's own daemon and records never take
  // part. At first neither exists.
  graph.model.phoneStackPlaces = {{(dir / "usbmuxd").string()}, (dir / "lockdown").string()};
  graph.model.set({{"toolsReady", true}});

  // The second refresh finds the same facts and must publish nothing, so the count stays 1.
  graph.model.refreshDevices(true);
  graph.model.refreshDevices(true);
  EXPECT_EQ(graph.model.stateValue("phoneStack"),
            (JSON{{"usbmuxd", "absent"}, {"untrusted", JSON::array()}}));
  EXPECT_EQ(stackChanges, 1);

  phones.sim.addDevice({.udid = kPhoneA, .name = "iPhone Анны"});
  // A new phone without a record and a listening socket change both facts at once, giving exactly
  // one more change on the next refresh.
  UnixSocket listener((dir / "usbmuxd").string(), true);
  graph.model.refreshDevices(true);
  EXPECT_EQ(graph.model.stateValue("phoneStack"),
            (JSON{{"usbmuxd", "running"}, {"untrusted", {kPhoneA}}}));
  EXPECT_EQ(stackChanges, 2);
}

}  // namespace
