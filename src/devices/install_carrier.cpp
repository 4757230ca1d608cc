#include "devices/devices.h"
#include "devices/installer_run.h"
#include "devices/private_copy.h"

namespace {

constexpr int32_t kCarrierTimeoutMs = 180000;

}  // namespace

JSON Devices::installCarrier(const std::string& path, const std::string& udid) const {
  const std::lock_guard calls(callMutex_);
  // The transfer works on a plainly named copy in a private folder: a
  // fixed name in a shared folder could be a link planted by someone else.
  const PrivateCopy copy(path, "ipa", "carrier-profile.ipcc");
  if (!copy.ok()) return {{"ok", false}, {"error", "copy-failed"}, {"output", copy.error()}};

  std::vector<std::string> base;
  if (!udid.empty()) base = {"-u", udid};
  const ProcResult r =
      runInstaller(*this, tool("ideviceinstaller"), base, copy.path(), kCarrierTimeoutMs);
  if (r.notFound) return {{"ok", false}, {"error", "no-tools"}, {"output", r.output}};
  if (installerSucceeded(r)) return {{"ok", true}, {"output", r.output}};
  return {{"ok", false}, {"error", "install-failed"}, {"output", r.output}};
}
