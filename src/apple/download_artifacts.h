#pragma once

#include <cstdint>
#include <string>

// The files an App Store download leaves at its output path: the package
// itself and the ".tmp" companion the tool writes first.

// The larger of the two sizes; a missing file counts 0.
uint64_t artifactBytes(const std::string& path);

// Removes both files, ignoring failures.
void removeArtifacts(const std::string& path);

// Removes every regular ".ipa" or ".tmp" file of the folder: only one
// downloaded package is kept.
void removePackages(const std::string& folder);
