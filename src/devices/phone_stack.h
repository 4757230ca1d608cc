#pragma once

#include <string>
#include <vector>

#include "platform/json.h"

// Facts about the Linux phone stack that the iPhone screen turns into
// advice: whether the usbmuxd daemon answers, and which listed devices have
// not yet trusted this computer. Facts only; no texts.

// Where the stack keeps its socket and its pair records.
struct PhoneStackPlaces {
  // Candidate sockets of the usbmuxd daemon, in order.
  std::vector<std::string> usbmuxdSockets;
  // usbmuxd's folder of pair records, one "<UDID>.plist" per trusted device.
  std::string pairRecordDir;
};

// The standard places. A "UNIX:path" in USBMUXD_SOCKET_ADDRESS (honoured by
// libusbmuxd and go-ios) comes first; any other address there leaves the
// socket list empty: the daemon is elsewhere and cannot be judged.
PhoneStackPlaces systemPhoneStackPlaces();

// "running" when a socket accepts a connection, "refusing" when a socket is
// there but nothing accepts, "absent" when there is none, "unknown" when
// there is nothing to look at.
std::string usbmuxdStatus(const std::vector<std::string>& sockets);

// {"usbmuxd": status, "untrusted": [UDIDs]} for the device list
// ([{"id", "name"}]). A device counts as untrusted only while usbmuxd runs
// and holds no pair record for it; an unreadable record folder counts none.
JSON phoneStackFacts(const PhoneStackPlaces& places, const JSON& deviceList);
