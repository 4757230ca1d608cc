#pragma once

#include <string>

// The facts read from an application package's Info.plist.
struct IpaInfo {
  bool ok = false;  // true only when a bundle identifier was read
  std::string bundleId;
  std::string displayName;
  std::string version;
  std::string minimumIos;
  std::string error;  // Russian message when ok is false
};

// Reads the application's Info.plist from an IPA (a ZIP archive) in
// process. Never throws for a bad archive: failure is ok = false with a
// user-facing message in error.
IpaInfo readIpa(const std::string& path);

// True when the package's display name and the expected name share no
// containment after case folding: the package likely holds another app.
bool ipaDisguised(const IpaInfo& info, const std::string& expectedName);
