#include <optional>

#include "devices/devices.h"
#include "devices/install_output.h"
#include "devices/installer_run.h"
#include "devices/private_copy.h"
#include "platform/files.h"

namespace {

constexpr int32_t kInstallTimeoutMs = 240000;

bool hasHighByte(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// Some ideviceinstaller builds cannot open a path with non-ASCII bytes, so
// such a file goes through a plainly named copy in a private folder made
// fresh for it (others can neither read the package nor plant a link where
// it is written); both are removed on every way out.
class AsciiPathCopy {
 public:
  explicit AsciiPathCopy(const std::string& path) : path_(path) {
    if (!hasHighByte(path)) return;
    copy_.emplace(path, "ipa", "app-install.ipa");
    if (copy_->ok()) path_ = copy_->path();
  }

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::optional<PrivateCopy> copy_;
};

JSON installed(const std::string& output, const char* via) {
  return {{"ok", true}, {"output", output}, {"via", via}};
}

}  // namespace

JSON Devices::install(const std::string& ipaPath, const std::string& udid) const {
  const std::lock_guard calls(callMutex_);
  const std::string goIos = goIosPath();
  const bool goIosPresent = goIosReady();
  std::string goText;
  if (goIosPresent) {
    std::vector<std::string> args = {"install", "--path=" + ipaPath};
    if (!udid.empty()) args.push_back("--udid=" + udid);
    const ProcResult r = run(goIos, args, kInstallTimeoutMs, {});
    if (!r.notFound) {
      // go-ios, too, can exit 0 after a failed transfer.
      if (r.exitCode == 0 && !goHasError(r.output) && !transferFailed(r.output))
        return installed(r.output, "go-ios");
      goText = r.output;
    }
  }

  const AsciiPathCopy file(ipaPath);
  const std::string installer = tool("ideviceinstaller");
  std::vector<std::string> base;
  if (!udid.empty()) base = {"-u", udid};

  const ProcResult attempt = runInstaller(*this, installer, base, file.path(), kInstallTimeoutMs);
  if (attempt.notFound && !goIosPresent)
    return {{"ok", false}, {"error", "no-tools"}, {"output", ""}};
  const std::string& installerText = attempt.output;
  if (installerSucceeded(attempt)) return installed(installerText, "libimobiledevice");

  std::string failure = goText;
  if (!goText.empty() && !installerText.empty()) failure += "\n\n";
  failure += installerText;
  return {{"ok", false}, {"error", "install-failed"}, {"output", failure}};
}
