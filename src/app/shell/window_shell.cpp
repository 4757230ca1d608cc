#include "app/shell/window_shell.h"

#include <cstdio>
#include <cstdlib>

#include "app/page_shell.h"
#include "app/shell/app_window.h"
#include "app/shell/gtk_clipboard.h"
#include "app/shell/termination_signals.h"

int runWindow(AppGraph& graph, int& argc, char**& argv) {
  // The window's class (X11 WM_CLASS) and Wayland app id: the desktop
  // entry's StartupWMClass names it, whatever the program was started as.
  g_set_prgname("zezaduv58");
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr,
                 "zezaduv58: no display to open the window on (DISPLAY/WAYLAND_DISPLAY).\n"
                 "Run it under a virtual X server: xvfb-run -a %s\n"
                 "or without a window: %s --headless\n",
                 argv[0], argv[0]);
    return 1;
  }
  g_set_application_name("Zezaduv58");
  gdk_set_program_class("zezaduv58");
  // The icon of the installed package (hicolor theme).
  gtk_window_set_default_icon_name("ru.zezaduv58.Zezaduv58");
  installGtkClipboard();

  WindowOptions options;
  options.rendererDir = graph.rendererDir;
  options.frameFile = windowFrameFile();
  // Set to any value, also empty, it switches the web inspector on.
  options.inspector = std::getenv("ZODOD_IZUVIZOD") != nullptr;
  options.quit = [] { gtk_main_quit(); };
  auto* window = new AppWindow(std::move(options));
  setPageShell(window);
  terminateOnSignals(*window);

  window->show();
  postPreparationJob();
  window->startDeviceTimer();
  gtk_main();
  std::fflush(stdout);
  return 0;
}
