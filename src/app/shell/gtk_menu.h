#pragma once

#include <gtk/gtk.h>

#include <functional>

// What the menu bar's items do; the edit items act on the page's focused
// field.
struct MenuActions {
  std::function<void()> quit;
  std::function<void(const char* editingCommand)> edit;
  std::function<void()> minimize;
  std::function<void()> close;
};

// The menu bar with its Russian titles and Ctrl accelerators in group.
// actions must outlive the menu bar.
GtkWidget* buildMenuBar(GtkAccelGroup* group, const MenuActions* actions);
