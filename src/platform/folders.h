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

// A new folder that only this user may enter (0700), made fresh under
// $TMPDIR (else /tmp) with an unpredictable name: $TMPDIR/vuzur-<name>-XXXXXX.
// Nothing that another user prepared (a folder, a link) is ever used. ""
// when it cannot be made. The caller removes it.
std::string privateScratchDir(const std::string& name);

// The folder of the running executable; the current folder when unknown.
std::string executableDir();

// The system archiver.
std::string tarExe();
