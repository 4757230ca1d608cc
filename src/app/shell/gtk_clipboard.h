#pragma once

#include <string>

// The GTK clipboard behind copyText (platform/clipboard.h). The window shell
// calls installGtkClipboard() once after gtk_init and before the main loop
// runs; the headless bridge installs nothing, so there copyText reports
// failure.
void installGtkClipboard();

// Puts text on the CLIPBOARD selection as plain text; true when GTK took it.
// On the main loop it runs directly; from any other thread it is handed to
// the default main context and waited for (at most a few seconds, then
// false, so a stalled or stopped main loop cannot hang the caller).
bool gtkClipboardWrite(const std::string& text);
