#pragma once

#include <optional>
#include <string>

// The carrier bundle a ".ipcc" archive carries: the CFBundleIdentifier and
// CFBundleVersion of its Payload/<name>.bundle/Info.plist.
struct CarrierProfile {
  std::string bundleId;
  std::string version;
};

bool isCarrierProfilePath(const std::string& path);

// Empty when the archive or its Info.plist cannot be read.
std::optional<CarrierProfile> readCarrierProfile(const std::string& path);
