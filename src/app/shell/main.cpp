#include <cstring>

#include "app/shell/headless_shell.h"
#include "app/shell/window_shell.h"
#include "app/startup.h"
#include "platform/executable_dir.h"

int main(int argc, char** argv) {
  bool headless = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--headless") == 0) headless = true;

  AppGraph& graph = startApplication(executableDir() + "/resources");
  if (headless) return runHeadless(graph);
  return runWindow(graph, argc, argv);
}
