#pragma once

#include <filesystem>
#include <string>

// Desktop services through xdg-open (found on PATH) and the file manager's
// D-Bus interface. None of them waits for the program that does the work.

// Opens url with the desktop's default handler. False when url is not valid
// UTF-8, not a valid absolute URL, or no opener could be started.
bool openExternal(const std::string& url);

// Opens the folder in the file manager.
void openFolder(const std::filesystem::path& folder);

// Shows the folder that holds path with that item selected
// (org.freedesktop.FileManager1.ShowItems on the session bus, else the
// folder is opened). Returns at once; the work runs on a thread of its own.
void revealInFolder(const std::filesystem::path& path);

// The first executable "xdg-open" on PATH; empty when there is none.
std::filesystem::path xdgOpenPath();
