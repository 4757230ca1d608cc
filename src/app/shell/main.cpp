#include <cstdio>
#include <cstring>
#include <string>

#include "app/shell/headless_shell.h"
#include "app/shell/window_shell.h"
#include "app/startup.h"
#include "apple/add_ipatool.h"
#include "apple/toolchain.h"
#include "platform/data_dir.h"
#include "platform/executable_dir.h"

namespace {

// "zezaduv58 --add-ipatool PATH": puts the user's App Store tool where the
// application looks for it, says what happened, and starts nothing else.
// It writes only the tools folder, by rename, and a running application
// verifies the tool at its next start: no need to wait for the data
// folder's lock.
int runAddIpatool(const char* path) {
  const AddIpatoolResult r = addIpatool(path ? path : "", userToolsDir(roamingDir()));
  std::fprintf(r.ok ? stdout : stderr, "%s\n", r.message.c_str());
  return r.ok ? 0 : 1;
}

int runHeadlessApplication(const std::string& resourcesDir) {
  if (const std::string refusal = claimDataFolder(); !refusal.empty()) {
    std::fprintf(stderr, "zezaduv58: %s\n", refusal.c_str());
    return kExitDataFolderBusy;
  }
  return runHeadless(startApplication(resourcesDir));
}

}  // namespace

int main(int argc, char** argv) {
  bool headless = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--add-ipatool") == 0)
      return runAddIpatool(i + 1 < argc ? argv[i + 1] : nullptr);
    if (std::strcmp(argv[i], "--headless") == 0) headless = true;
  }

  const std::string resourcesDir = executableDir() + "/resources";
  exitApplication(headless ? runHeadlessApplication(resourcesDir)
                           : runWindow(resourcesDir, argc, argv));
}
