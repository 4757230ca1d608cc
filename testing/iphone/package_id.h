#pragma once

#include <string>

// The bundle id of the application inside an IPA (from its Info.plist,
// XML or binary); the file name without extension when it cannot be read.
std::string packageBundleId(const std::string& path);
