/*
 * Builds the window's menu bar: three menus whose items carry Ctrl accelerators and each own a
 * heap ItemAction. Activating an item calls the action's function pointer with the shared
 * MenuActions and the item's argument, which for edit items is a WebKit editing command name.
 */
#include "app/shell/gtk_menu.h"

#include <webkit2/webkit2.h>

namespace {

// Captureless lambdas convert to the run pointer, so one plain struct serves every item; argument
// is null except for edit items.
struct ItemAction {
  const MenuActions* actions;
  void (*run)(const MenuActions&, const char*);
  const char* argument;
};

void activate(GtkMenuItem*, gpointer data) {
  const auto* item = static_cast<const ItemAction*>(data);
  item->run(*item->actions, item->argument);
}

void addItem(GtkWidget* menu, GtkAccelGroup* group, const char* title, guint key,
             GdkModifierType modifiers, ItemAction* action) {
  GtkWidget* item = gtk_menu_item_new_with_label(title);
  gtk_widget_add_accelerator(item, "activate", group, key, modifiers, GTK_ACCEL_VISIBLE);
  // The destroy notify deletes the ItemAction when this handler is disconnected or the item is
  // finalised, so each action lives as long as its connection.
  g_signal_connect_data(
      item, "activate", G_CALLBACK(activate), action,
      [](gpointer data, GClosure*) { delete static_cast<ItemAction*>(data); }, GConnectFlags(0));
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
}

void addSeparator(GtkWidget* menu) {
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
}

GtkWidget* addMenu(GtkWidget* bar, const char* title) {
  GtkWidget* top = gtk_menu_item_new_with_label(title);
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  return menu;
}

}  // namespace

GtkWidget* buildMenuBar(GtkAccelGroup* group, const MenuActions* actions) {
  const auto ctrl = GDK_CONTROL_MASK;
  // Ctrl+Z undoes and Ctrl+Shift+Z redoes; the extra modifier keeps the two accelerators apart.
  const auto ctrlShift = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  auto simple = [actions](void (*run)(const MenuActions&, const char*)) {
    return new ItemAction{actions, run, nullptr};
  };
  auto edit = [actions](const char* command) {
    // The inner lambda captures nothing so that it converts to the run pointer; the command
    // travels in argument instead.
    return new ItemAction{actions, [](const MenuActions& a, const char* c) { a.edit(c); }, command};
  };

  GtkWidget* bar = gtk_menu_bar_new();

  GtkWidget* app = addMenu(bar, "Zezaduv58");
  addItem(app, group, "Завершить Zezaduv58", GDK_KEY_q, ctrl,
          simple([](const MenuActions& a, const char*) { a.quit(); }));

  GtkWidget* editMenu = addMenu(bar, "Правка");
  addItem(editMenu, group, "Отменить", GDK_KEY_z, ctrl, edit(WEBKIT_EDITING_COMMAND_UNDO));
  addItem(editMenu, group, "Повторить", GDK_KEY_z, ctrlShift, edit(WEBKIT_EDITING_COMMAND_REDO));
  addSeparator(editMenu);
  addItem(editMenu, group, "Вырезать", GDK_KEY_x, ctrl, edit(WEBKIT_EDITING_COMMAND_CUT));
  addItem(editMenu, group, "Копировать", GDK_KEY_c, ctrl, edit(WEBKIT_EDITING_COMMAND_COPY));
  addItem(editMenu, group, "Вставить", GDK_KEY_v, ctrl, edit(WEBKIT_EDITING_COMMAND_PASTE));
  addItem(editMenu, group, "Выбрать всё", GDK_KEY_a, ctrl, edit(WEBKIT_EDITING_COMMAND_SELECT_ALL));

  GtkWidget* window = addMenu(bar, "Окно");
  addItem(window, group, "Свернуть", GDK_KEY_m, ctrl,
          simple([](const MenuActions& a, const char*) { a.minimize(); }));
  addItem(window, group, "Закрыть", GDK_KEY_w, ctrl,
          simple([](const MenuActions& a, const char*) { a.close(); }));
  return bar;
}
