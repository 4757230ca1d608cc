/*
 * Takes the bundle id readIpa reports, else the file name without its extension.
 */
#include "package_id.h"

#include <filesystem>

#include "devices/ipa_reader.h"

std::string packageBundleId(const std::string& path) {
  const IpaInfo info = readIpa(path);
  if (info.ok) return info.bundleId;
  return std::filesystem::path(path).stem().string();
}
