#include "app/shell/gtk_single_instance.h"

#include <gtk/gtk.h>

#include <cstdio>

#include "app/application_id.h"

namespace {

std::function<void()> g_raise;

void onActivate(GApplication*, gpointer) {
  if (g_raise) g_raise();
}

}  // namespace

bool becomeFirstInstance(const std::string& dataDir) {
  const std::string id = applicationIdFor(dataDir);
  // Lives as long as the process: it holds the name on the bus.
  GtkApplication* app = gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(app, "activate", G_CALLBACK(onActivate), nullptr);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(app), nullptr, &error)) {
    std::fprintf(stderr, "zezaduv58: no single-instance check (%s)\n",
                 error ? error->message : "registration failed");
    g_clear_error(&error);
    return true;
  }
  if (!g_application_get_is_remote(G_APPLICATION(app))) return true;
  // Sent with this start's startup-notification id, so that the desktop lets
  // the first window come to the front.
  g_application_activate(G_APPLICATION(app));
  // The request is only queued; it must leave before this process ends.
  if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app)))
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  return false;
}

void onLaterStart(std::function<void()> raise) { g_raise = std::move(raise); }
