#include "apple/apple_session.h"
#include "apple/tool_json.h"
#include "apple/toolchain.h"

ProcResult AppleSession::versionQuery(std::vector<std::string> args,
                                      const std::shared_ptr<std::atomic<bool>>& cancel,
                                      int32_t timeoutMs) {
  // The credentials go straight onto this command line rather than through
  // options(), whose saved set belongs to the worker's runs.
  toolchain_.ensureIpatool();
  ProcOptions o;
  o.env = toolchain_.toolEnv();
  o.cancel = cancel;
  o.timeoutMs = timeoutMs;
  args.push_back("--keychain-passphrase");
  args.push_back(storageKey(false));
  args.push_back("--non-interactive");
  ProcResult r = runProcess(toolchain_.ipatoolPath(), args, o);
  r.output = withoutDebugLines(r.output);
  return r;
}
