/*
 * Reads app and version descriptions from a scenario's JSON data, with defaults for any missing
 * field. appEntry finds an app's object, appVersions turns that object into a list of versions,
 * and findVersion looks one of them up by id.
 */
#include "app_versions.h"

using nlohmann::json;

namespace {

// The fallback is used both when the key is missing and when its value is not a string.
std::string field(const json& object, const char* key, const std::string& fallback) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

}  // namespace

json appEntry(const Scenario& s, const std::string& appId, const std::string& bundleId) {
  auto apps = s.data.find("apps");
  if (apps == s.data.end() || !apps->is_object()) return json::object();
  // The app id is tried as a key before the bundle id, and an empty id is not tried. A key whose
  // value is not an object is passed over.
  for (const std::string& key : {appId, bundleId})
    if (!key.empty() && apps->contains(key) && (*apps)[key].is_object()) return (*apps)[key];
  // Otherwise the first app whose bundleId field matches is used, in the object's key order.
  if (!bundleId.empty())
    for (const auto& [key, app] : apps->items())
      if (app.is_object() && field(app, "bundleId", "") == bundleId) return app;
  return json::object();
}

std::vector<AppVersion> appVersions(const Scenario& s, const json& app) {
  const std::string version = field(app, "version", s.text("version", "1.0"));
  const std::string minimumOS = field(app, "minimumOS", s.text("minimumOS", "15.0"));
  std::vector<AppVersion> out;
  auto list = app.find("versions");
  // Without a versions array the app gets a single version with a fixed id and date. Its version
  // and minimum OS come from the app, else from the scenario.
  if (list == app.end() || !list->is_array()) {
    out.push_back({"800000001", version, "2024-01-15T09:00:00Z", minimumOS, false});
    return out;
  }
  for (const json& v : *list) {
    if (!v.is_object()) continue;
    AppVersion a;
    // A numeric id such as 42 becomes the text "42"; a string id is used as it is.
    a.id = v.contains("id") && v["id"].is_number() ? std::to_string(v["id"].get<long long>())
                                                   : field(v, "id", "");
    a.displayVersion = field(v, "version", version);
    a.releaseDate = field(v, "releaseDate", "2024-01-15T09:00:00Z");
    a.minimumOS = field(v, "minimumOS", minimumOS);
    // Only the exact string "fail" marks the metadata as failing.
    a.metadataFails = field(v, "metadata", "") == "fail";
    // Entries without a usable id are dropped.
    if (!a.id.empty()) out.push_back(a);
  }
  return out;
}

// Returns a pointer into versions that stays valid only while that vector is unchanged, or nullptr
// when no id matches.
const AppVersion* findVersion(const std::vector<AppVersion>& versions, const std::string& id) {
  for (const AppVersion& v : versions)
    if (v.id == id) return &v;
  return nullptr;
}
