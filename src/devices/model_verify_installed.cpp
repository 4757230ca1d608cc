#include "devices/devices.h"
#include "devices/install_output.h"
#include "model/model.h"

std::string Model::verifyInstalled(const std::string& bundleId, const std::string& udid) {
  const JSON listing = devices.installedList(udid);
  auto ok = listing.find("ok");
  if (ok == listing.end() || !ok->is_boolean() || !ok->get<bool>()) return "unknown";
  auto output = listing.find("output");
  return checkInstalled(bundleId, output != listing.end() && output->is_string()
                                      ? output->get<std::string>()
                                      : std::string());
}
