/*
 * Measures and removes download files: a package path and its ".tmp" sibling, or every ".ipa" and
 * ".tmp" file directly inside a folder.
 */
#include "apple/download_artifacts.h"

#include <algorithm>
#include <filesystem>

#include "platform/files.h"

namespace fs = std::filesystem;

uint64_t artifactBytes(const std::string& path) {
  // The larger size counts, so a download still shows its size while only the ".tmp" file exists.
  return std::max(fileSizeOf(path), fileSizeOf(path + ".tmp"));
}

void removeArtifacts(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
  fs::remove(path + ".tmp", ec);
}

void removePackages(const std::string& folder) {
  std::error_code ec;
  // Listing stops at the first iteration error.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    const std::string ext = it->path().extension().string();
    if (ext != ".ipa" && ext != ".tmp") continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}
