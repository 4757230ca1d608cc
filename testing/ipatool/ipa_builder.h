#pragma once

#include <string>

struct IpaSpec {
  std::string bundleId;
  std::string displayName;
  std::string version;
  std::string minimumOS;
  bool binaryPlist = false;
  long long paddingBytes = 0;
};

// A complete IPA (ZIP holding Payload/<Name>.app/Info.plist and a filler
// entry) as bytes; empty on failure.
std::string buildIpa(const IpaSpec& spec);
