#include "devices/installer_run.h"

#include "devices/devices.h"
#include "devices/install_output.h"
#include "errors/tool_output.h"

ProcResult runInstaller(const Devices& devices, const std::string& installer,
                        const std::vector<std::string>& base, const std::string& file,
                        int32_t timeoutMs) {
  std::vector<std::string> args = base;
  args.insert(args.end(), {"-i", file});
  const ToolEnv env = devices.knownEnv();
  ProcResult first = devices.run(installer, args, timeoutMs, env);
  if (first.notFound || !syntaxUnsupported(first.output)) return first;
  args = base;
  args.insert(args.end(), {"install", file});
  return devices.run(installer, args, timeoutMs, env);
}

bool installerSucceeded(const ProcResult& run) {
  if (run.exitCode != 0 || transferFailed(run.output)) return false;
  // Both versions print "Installing '…'" and then wait for the phone's
  // "Complete"; the wait also ends, with status 0, when the phone goes.
  return !reFind(run.output, "installing '") || reFind(run.output, "\\bcomplete\\b");
}
