#include <cstdio>
#include <cstring>
#include <string>

#include "app/shell/headless_shell.h"
#include "app/startup.h"
#include "platform/executable_dir.h"

int main(int argc, char** argv) {
  bool headless = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--headless") == 0) headless = true;

  AppGraph& graph = startApplication(executableDir() + "/resources");
  if (headless) return runHeadless(graph);

  std::fprintf(stderr,
               "zezaduv58: the window shell is not built into this version; use --headless\n");
  return 2;
}
