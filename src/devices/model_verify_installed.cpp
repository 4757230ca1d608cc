/*
 * Reports a bundle's presence from the phone's current application list, or "unknown" when that
 * list cannot be read.
 */
#include "devices/devices.h"
#include "devices/install_output.h"
#include "model/model.h"
#include "platform/json_fields.h"

std::string Model::verifyInstalled(const std::string& bundleId, const std::string& udid) {
  const JSON listing = devices.installedList(udid);
  if (!boolAt(listing, "ok")) return "unknown";
  return checkInstalled(bundleId, stringAt(listing, "output"));
}
