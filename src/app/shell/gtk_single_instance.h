#pragma once

#include <functional>
#include <string>

// The window is one per data folder, the desktop way: the first start owns
// the folder's application id on the session bus (GtkApplication), a later
// start asks it to bring its window to the front and ends. Main loop only,
// after GTK is initialised.

// Registers this process under the data folder's application id. False when
// another process already runs the window for that folder: it has been asked
// to come to the front. Without a session bus every start counts as the
// first (the data folder's lock still refuses a second one).
bool becomeFirstInstance(const std::string& dataDir);

// What the first instance does when a later start asks for it (raise the
// window); until set, such a request does nothing.
void onLaterStart(std::function<void()> raise);
