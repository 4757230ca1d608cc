#include <filesystem>
#include <system_error>

#include "devices/devices.h"
#include "devices/install_output.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"

namespace {

constexpr int32_t kCarrierTimeoutMs = 180000;

// The transfer works on a plainly named copy, removed on every way out.
struct ScratchCopy {
  std::filesystem::path path;
  ~ScratchCopy() { removeFile(path); }
};

}  // namespace

JSON Devices::installCarrier(const std::string& path, const std::string& udid) const {
  const std::lock_guard calls(callMutex_);
  const ScratchCopy copy{pathFromUtf8(scratchDir("ipa")) / "carrier-profile.ipcc"};
  std::error_code ec;
  std::filesystem::copy_file(pathFromUtf8(path), copy.path,
                             std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return {{"ok", false}, {"error", "copy-failed"}, {"output", ec.message()}};

  std::vector<std::string> args;
  if (!udid.empty()) args = {"-u", udid};
  args.insert(args.end(), {"-i", pathUtf8(copy.path)});
  const ProcResult r = run(tool("ideviceinstaller"), args, kCarrierTimeoutMs, knownEnv());
  if (r.notFound) return {{"ok", false}, {"error", "no-tools"}, {"output", r.output}};
  if (r.exitCode == 0 && !transferFailed(r.output)) return {{"ok", true}, {"output", r.output}};
  return {{"ok", false}, {"error", "install-failed"}, {"output", r.output}};
}
