#pragma once

#include <functional>
#include <string>

// The Apple companion applications found on this computer.
struct AppleTools {
  bool itunes = false;
  bool appleDevices = false;
};

// The outcome of a driver installation; code is empty on success, else for
// example "user-declined" or "download-failed".
struct DriverInstall {
  bool ok = false;
  std::string code;
};

// Whether the USB driver that makes an iPhone visible is present. Linux
// needs none beyond the system's usbmuxd: always true.
bool driverInstalled();

// Which Apple companion applications are installed. Linux needs neither:
// both are reported present.
AppleTools detectAppleTools();

// Installs the driver into folder, reporting progress texts. On Linux there
// is nothing to install: success at once, progress never called.
DriverInstall installDriver(const std::string& folder,
                            const std::function<void(const std::string&)>& progress);
