/*
 * Routes SIGTERM, SIGINT and SIGHUP through the main loop to the shell's terminate(). The shell
 * must outlive these handlers.
 */
#include "app/shell/termination_signals.h"

#include <glib-unix.h>
#include <signal.h>

#include "app/page_shell.h"

void terminateOnSignals(PageShell& shell) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        signal,
        [](gpointer data) -> gboolean {
          // terminate() acts once; a repeated signal changes nothing.
          static_cast<PageShell*>(data)->terminate();
          return G_SOURCE_CONTINUE;
        },
        &shell);
  }
}
