/*
 * Probes the Linux phone stack with plain system calls. systemPhoneStackPlaces picks the sockets
 * and record folder, usbmuxdStatus connects to each socket in order, and phoneStackFacts looks for
 * pair records only when a socket accepts.
 */
#include "devices/phone_stack.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/env_var.h"
#include "platform/json_fields.h"

namespace {

enum class SocketState { accepts, refuses, missing };

SocketState probeSocket(const std::string& path) {
  sockaddr_un addr{};
  // The path must leave room in sun_path for the terminating zero that the zeroed addr supplies; a
  // longer path is treated as missing.
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) return SocketState::missing;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return SocketState::missing;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The path exists, so a socket that cannot even be created is reported as refusing rather than
  // missing.
  if (fd < 0) return SocketState::refuses;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
  ::close(fd);
  return ok ? SocketState::accepts : SocketState::refuses;
}

// Only an answer that the record is missing counts: a folder we may not
// look into says nothing.
bool pairRecordMissing(const std::string& dir, const std::string& udid) {
  // An empty id, or one with a slash that could reach outside the folder, never counts as missing.
  if (udid.empty() || udid.find('/') != std::string::npos) return false;
  struct stat st {};
  if (::stat((dir + "/" + udid + ".plist").c_str(), &st) == 0) return false;
  // Permission and other stat errors leave the record's state open, so they count as not missing.
  return errno == ENOENT;
}

}  // namespace

PhoneStackPlaces systemPhoneStackPlaces() {
  PhoneStackPlaces places;
  places.pairRecordDir = "/var/lib/lockdown";
  const std::string address = envVar("USBMUXD_SOCKET_ADDRESS");
  if (address.rfind("UNIX:", 0) == 0) {
    // Drops the five characters of "UNIX:"; this socket is tried before the two defaults.
    places.usbmuxdSockets.push_back(address.substr(5));
  } else if (!address.empty()) {
    return places;
  }
  places.usbmuxdSockets.push_back("/var/run/usbmuxd");
  places.usbmuxdSockets.push_back("/run/usbmuxd");
  return places;
}

std::string usbmuxdStatus(const std::vector<std::string>& sockets) {
  if (sockets.empty()) return "unknown";
  bool refusing = false;
  for (const std::string& path : sockets) {
    const SocketState s = probeSocket(path);
    // The first accepting socket decides; otherwise one refusing socket outranks missing ones, so
    // missing then refusing gives "refusing".
    if (s == SocketState::accepts) return "running";
    refusing = refusing || s == SocketState::refuses;
  }
  return refusing ? "refusing" : "absent";
}

JSON phoneStackFacts(const PhoneStackPlaces& places, const JSON& deviceList) {
  const std::string status = usbmuxdStatus(places.usbmuxdSockets);
  JSON untrusted = JSON::array();
  // Without a running daemon, or with a list that is not an array, no device is reported
  // untrusted.
  if (status == "running" && deviceList.is_array())
    for (const JSON& device : deviceList)
      if (const std::string udid = stringAt(device, "id");
          pairRecordMissing(places.pairRecordDir, udid))
        untrusted.push_back(udid);
  return {{"usbmuxd", status}, {"untrusted", untrusted}};
}
