#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

// Replaces a small file so that a reader, another writer or a power cut
// sees either the old content or the new, never a cut or empty file: the
// content goes to a temporary file of a unique name in the same folder,
// which is flushed to disk, given `mode` and renamed over path; then the
// folder itself is flushed so that the rename survives. The folder must
// exist. False on any failure; the temporary file is then removed and the
// old content stays. Safe to call from several threads at once (the last
// rename wins).
bool writeFileDurably(const std::filesystem::path& path, std::string_view content, mode_t mode);

// Flushes a folder's entries (a file created, renamed or removed in it) to
// disk. False when the folder cannot be opened or flushed.
bool syncFolder(const std::filesystem::path& folder);

// Removes what writes cut short by a killed process left in folder: regular
// files named "<name>.XXXXXX.tmp" (the temporary names of writeFileDurably).
// Only for a folder no other process writes, such as the locked data folder.
// Returns how many were removed.
int removeDurableLeftovers(const std::filesystem::path& folder);
