#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Where a saved file fetched into the Downloads folder lands.

// The server's "file_name" made safe as one file name: separators, the
// characters other systems refuse and control characters become "_",
// invalid UTF-8 is dropped, leading dots go (no hidden file, no "." or
// ".."), and the name is cut to fit the folder's limits. "app.ipa" when
// nothing is left.
std::string safeSavedFileName(const std::string& fileName);

// Claims the first free name among name, "stem (1).ipa" … "stem (999).ipa"
// in folder by creating its ".tmp" companion exclusively, so that nothing
// already there and no second fetch running beside this one can be
// overwritten. The stem is the name up to its last ".ipa". Returns the
// claimed name's path; nullopt when every name is taken. Throws AppError
// when the folder cannot be written to.
std::optional<std::filesystem::path> claimFreeName(const std::filesystem::path& folder,
                                                   const std::string& name);
