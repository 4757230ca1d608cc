/*
 * Gets a device's app list from go-ios "apps --list", then from ideviceinstaller with "-l" and,
 * when that syntax is refused, with "list". Every path ends in an object with "ok" and either the
 * output or an error code.
 */
#include "devices/devices.h"
#include "devices/install_output.h"
#include "platform/trim_space.h"

namespace {

constexpr int32_t kListTimeoutMs = 60000;

JSON listed(const std::string& output) { return {{"ok", true}, {"output", output}}; }

JSON notListed(const char* error) { return {{"ok", false}, {"error", error}}; }

}  // namespace

JSON Devices::installedList(const std::string& udid) const {
  const std::lock_guard calls(callMutex_);
  if (goIosReady()) {
    std::vector<std::string> args = {"apps", "--list"};
    if (!udid.empty()) args.push_back("--udid=" + udid);
    const ProcResult r = run(goIosPath(), args, kListTimeoutMs, {});
    // go-ios output counts only with exit 0, text that is not blank, and no error-level log line;
    // otherwise ideviceinstaller is tried.
    if (!r.notFound && r.exitCode == 0 && !trimSpace(r.output).empty() && !goHasError(r.output))
      return listed(r.output);
  }

  const std::string installer = tool("ideviceinstaller");
  std::vector<std::string> base;
  if (!udid.empty()) base = {"-u", udid};
  // Both ideviceinstaller runs use the environment under which idevice_id last listed a device.
  const ToolEnv env = knownEnv();

  std::vector<std::string> args = base;
  args.push_back("-l");
  const ProcResult first = run(installer, args, kListTimeoutMs, env);
  if (first.notFound) return notListed("no-tools");
  // Here exit 0 alone counts as success, unlike the go-ios check above.
  if (first.exitCode == 0) return listed(trimSpace(first.output));
  // Only a usage complaint leads to the second syntax; any other failure ends here.
  if (!syntaxUnsupported(first.output)) return notListed("list-failed");

  args = base;
  args.push_back("list");
  const ProcResult second = run(installer, args, kListTimeoutMs, env);
  if (second.exitCode == 0) return listed(trimSpace(second.output));
  return notListed("list-failed");
}
