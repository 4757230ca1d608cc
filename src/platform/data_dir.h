#pragma once

#include <string>

// The application's data folder: $XDG_DATA_HOME/vuzur, where an unset or
// relative XDG_DATA_HOME means $HOME/.local/share. Not created here.
std::string roamingDir();

// Creates the folder and its missing parents; true when it exists afterwards.
bool ensureDir(const std::string& path);
