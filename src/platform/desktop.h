#pragma once

#include <filesystem>
#include <string>

// Desktop services through xdg-open (found on PATH) and the file manager's
// D-Bus interface. Only openExternal waits, briefly, for the opener's verdict.

// How long openExternal waits for xdg-open to exit; it normally exits at once.
inline constexpr int kOpenerVerdictMs = 4000;

// Opens url with the desktop's default handler. False when url is not valid
// UTF-8, not a valid absolute URL, no opener could be started, or the opener
// exited with a failure within waitMs (no handler, no browser). Blocks for at
// most waitMs; do not call it on the window's thread.
bool openExternal(const std::string& url, int waitMs = kOpenerVerdictMs);

// Opens the folder in the file manager.
void openFolder(const std::filesystem::path& folder);

// Shows the folder that holds path with that item selected
// (org.freedesktop.FileManager1.ShowItems on the session bus, else the
// folder is opened). Returns at once; the work runs on a thread of its own.
void revealInFolder(const std::filesystem::path& path);

// The first executable "xdg-open" on PATH; empty when there is none.
std::filesystem::path xdgOpenPath();
