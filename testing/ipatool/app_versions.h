#pragma once

#include <string>
#include <vector>

#include "scenario.h"

// One version of an app as the App Store keeps it: the external version
// identifier ipatool lists and the metadata its Info.plist carries.
struct AppVersion {
  std::string id;
  std::string displayVersion;
  std::string releaseDate;  // RFC 3339, as zerolog writes a time
  std::string minimumOS;
  bool metadataFails = false;  // the Info.plist lacks a release date
};

// The scenario's entry of "apps" for the app, found by App Store ID or by
// bundle ID (its key or its "bundleId"); an empty object when none.
nlohmann::json appEntry(const Scenario& s, const std::string& appId, const std::string& bundleId);

// The app's versions in Apple's order, oldest first. An entry without
// "versions" has one: its current version.
std::vector<AppVersion> appVersions(const Scenario& s, const nlohmann::json& app);

// The version with that identifier, or nullptr.
const AppVersion* findVersion(const std::vector<AppVersion>& versions, const std::string& id);
