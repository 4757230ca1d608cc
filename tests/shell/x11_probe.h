#pragma once

#include <string>

// Looks at the windows of the X server named by DISPLAY, as a user (or a
// window manager) would.
namespace x11probe {

// The id of a top-level window with this title, or 0.
unsigned long findWindow(const std::string& title);

// How many distinct colours the window shows below its top `skipTop` pixels
// (a menu bar); 0 when it cannot be read. The whole picture is also written
// as a PNG to pngPath when that is not empty.
int distinctColours(unsigned long window, int skipTop, const std::string& pngPath);

// The window's size on screen.
bool windowSize(unsigned long window, int& width, int& height);

// The window's WM_CLASS as "instance.class", or "" when it has none.
std::string windowClass(unsigned long window);

// Asks the window to close, as the window manager's close button does.
bool requestClose(unsigned long window);

// Takes the window off the screen (unmaps it), as minimising does.
bool hideWindow(unsigned long window);

// How many top-level windows with this title are on screen.
int countWindows(const std::string& title);

}  // namespace x11probe
