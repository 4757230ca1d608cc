#pragma once

#include <string>

// Well-known folders, as UTF-8 path text.

// The application's data folder: $XDG_DATA_HOME/vuzur, where an unset or
// relative XDG_DATA_HOME means $HOME/.local/share. The final folder is not
// created here (start-up does it).
std::string roamingDir();

// The user's Downloads folder from the XDG user directories
// ($XDG_CONFIG_HOME/user-dirs.dirs, XDG_DOWNLOAD_DIR), else $HOME/Downloads;
// created when missing.
std::string userDownloadsDir();

// $HOME, else the home folder of the user database.
std::string homeDir();

// $TMPDIR (else /tmp) / "vuzur" / name, created with its parents.
std::string scratchDir(const std::string& name);

// The folder of the running executable; the current folder when unknown.
std::string executableDir();

// The system archiver.
std::string tarExe();
