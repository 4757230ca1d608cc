#include "app/shell/window_shell.h"

#include <cstdio>
#include <cstdlib>

#include "app/page_shell.h"
#include "app/shell/app_window.h"
#include "app/shell/automation.h"
#include "app/shell/gtk_clipboard.h"
#include "app/shell/gtk_single_instance.h"
#include "app/shell/termination_signals.h"
#include "platform/folders.h"

namespace {

// The reason why this start ends, where a user who started it from the
// desktop sees it (and on standard error for everyone else).
void showRefusal(const std::string& message) {
  std::fprintf(stderr, "zezaduv58: %s\n", message.c_str());
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_CLOSE, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Zezaduv58");
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace

int runWindow(const std::string& resourcesDir, int& argc, char**& argv) {
  const bool automation = takeAutomationFlag(argc, argv);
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

  // One window per data folder: a second start brings the first window to
  // the front and ends; a folder held by a process without a window (or
  // on another display) is refused.
  const std::string dataDir = roamingDir();
  if (!becomeFirstInstance(dataDir)) {
    std::fprintf(stderr, "zezaduv58: Zezaduv58 уже открыт: его окно выведено на передний план.\n");
    return 0;
  }
  if (const std::string refusal = claimDataFolder(); !refusal.empty()) {
    showRefusal(refusal);
    return kExitDataFolderBusy;
  }
  AppGraph& graph = startApplication(resourcesDir);
  installGtkClipboard();

  WindowOptions options;
  options.rendererDir = graph.rendererDir;
  options.frameFile = windowFrameFile();
  // Set to any value, also empty, it switches the web inspector on.
  options.inspector = std::getenv("ZODOD_IZUVIZOD") != nullptr;
  options.automation = automation;
  options.quit = [] { gtk_main_quit(); };
  auto* window = new AppWindow(std::move(options));
  setPageShell(window);
  terminateOnSignals(*window);
  onLaterStart([window] { gtk_window_present(window->window()); });

  window->show();
  postPreparationJob();
  window->startDeviceTimer();
  gtk_main();
  std::fflush(stdout);
  return 0;
}
