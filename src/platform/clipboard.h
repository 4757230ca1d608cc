#pragma once

#include <string>

// Puts text on the desktop clipboard as plain text; true when it was put.
// The core has no clipboard of its own: the window shell installs one at
// start (see app/shell/gtk_clipboard.h, installGtkClipboard). It runs on the
// calling thread, so it must hand the work to the main loop itself.
using ClipboardWriter = bool (*)(const std::string& text);

// Installs (or, with nullptr, removes) the clipboard; callable any time.
void setClipboardWriter(ClipboardWriter writer);

// Replaces the clipboard's content by text. False when text is not valid
// UTF-8, when no clipboard is installed (the headless bridge), or when the
// clipboard refused. Waits for the main loop when called from elsewhere, so
// never call it from the main loop while the main loop waits for the caller.
bool copyText(const std::string& text);
