/*
 * Linux versions: the driver and companion applications are always reported present, and an
 * install succeeds at once.
 */
#include "platform/apple_driver.h"

bool driverInstalled() { return true; }

AppleTools detectAppleTools() { return {.itunes = true, .appleDevices = true}; }

DriverInstall installDriver(const std::string&, const std::function<void(const std::string&)>&) {
  return {.ok = true, .code = ""};
}
