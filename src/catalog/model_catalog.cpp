/*
 * Installs an app from the catalog and works out which catalog entries are already on the chosen
 * phone. An install tries the entry's App Store ids one by one until a download succeeds, then
 * installs it and remembers the bundle id under the entry's key in the store's settings. The check
 * resolves bundle ids through the lookup service, adds the remembered ones, and searches the
 * phone's installed-app listing for each candidate. Both keep "installedCatalogKeys" in the shared
 * state up to date.
 */
#include <algorithm>

#include "apple/lookup_service.h"
#include "backend/store.h"
#include "catalog/catalog_entries.h"
#include "devices/devices.h"
#include "devices/install_output.h"
#include "model/model.h"
#include "platform/json_fields.h"

namespace {

constexpr const char* kRememberedKey = "catalog_bundles";

// Puts the catalog's state and flags back however the install ends.
struct CatalogInstallMark {
  Model& model;
  // Also clears the cancel flags, so a cancel aimed at this install does not stop the next one.
  ~CatalogInstallMark() {
    model.downloadCancelled = false;
    model.catalogCancelled = false;
    model.catalogActive = false;
    model.set({{"installingCatalogKey", nullptr}, {"catalogInstallStage", nullptr}});
  }
};

// The ids nobody has resolved yet.
std::vector<std::string> unresolved(const std::vector<std::string>& ids,
                                    const std::map<std::string, std::string>& found) {
  std::vector<std::string> left;
  for (const std::string& id : ids)
    if (!found.contains(id)) left.push_back(id);
  return left;
}

}  // namespace

void Model::installCatalog(const std::string& key, const std::string& name,
                           const std::vector<std::string>& ids) {
  // Returns silently while another catalog install or any busy operation runs, or when there is no
  // id to try.
  if (!stateValue("installingCatalogKey").is_null() || stateBool("isBusy") || ids.empty()) return;
  set({{"installingCatalogKey", key}, {"catalogInstallStage", "downloading"}});
  downloadCancelled = false;
  catalogCancelled = false;
  catalogActive = true;
  // Created after the flags are set, so every exit below, including an exception, resets them.
  const CatalogInstallMark mark{*this};
  // A cancel stops the whole install: the download's own flag covers a
  // running download, the catalog's flag the moments between two ids.
  const auto cancelled = [this] { return downloadCancelled || catalogCancelled; };
  try {
    std::string succeeded;
    std::string lastTried;
    // Stops at the first id whose download succeeds; with ids "1" and "2", a failure on "1" leads
    // to a try of "2".
    for (size_t i = 0; i < ids.size() && !cancelled(); ++i) {
      lastTried = ids[i];
      download(ids[i], i == 0, /*chooseDevice=*/false, /*publishFlags=*/false);
      if (downloadSucceeded) {
        succeeded = ids[i];
        break;
      }
    }
    // A cancelled install ends without a failure report.
    if (cancelled()) return;
    if (!succeeded.empty()) {
      set({{"catalogInstallStage", "installing"}});
      // The bundle is remembered only when the install reports success.
      if (installApp(key, name, succeeded)) rememberInstalled(key);
      return;
    }
    // Only the last id tried is named in the report, along with the activity message the download
    // left.
    reportFailure("download", key, name, lastTried, stringAt(stateValue("activity"), "message"));
    if (licenseRequired) {
      set({{"licenseRequired", true}});
    } else if (appUnavailable) {
      set({{"appUnavailable", true},
           {"appUnavailableReason",
            appUnavailableReason.empty() ? JSON() : JSON(appUnavailableReason)}});
    }
  } catch (...) {
    // The download and install flows report their own failures.
  }
}

void Model::rememberInstalled(const std::string& key) {
  // A "manual" key never enters the remembered map or the installed list.
  if (key.empty() || key == "manual") return;
  const std::string bundle = stringAt(stateValue("downloadedIPAInfo"), "bundleID");
  if (!bundle.empty()) {
    JSON meta = store.meta();
    // A missing or non-object map is replaced, so the assignment below always has an object to
    // write into.
    if (!meta.contains(kRememberedKey) || !meta[kRememberedKey].is_object())
      meta[kRememberedKey] = JSON::object();
    meta[kRememberedKey][key] = bundle;
    store.setMeta(meta);
  }
  update([&](const JSON& state) -> JSON {
    JSON keys = state.value("installedCatalogKeys", JSON::array());
    if (!keys.is_array()) keys = JSON::array();
    // An empty patch when the key is already listed, so the state gains no duplicate.
    if (std::find(keys.begin(), keys.end(), JSON(key)) != keys.end()) return JSON::object();
    keys.push_back(key);
    return {{"installedCatalogKeys", keys}};
  });
}

JSON Model::installedCatalog(const JSON& entries) {
  const std::string udid = stateString("selectedDeviceID");
  // Without a device or an entry list, the installed list is cleared rather than left stale.
  if (udid.empty() || !entries.is_array()) {
    set({{"installedCatalogKeys", JSON::array()}});
    return {{"keys", JSON::array()}};
  }
  if (stateBool("isBusy")) return {{"busy", true}};

  const std::vector<std::string> ids = usableIdsOf(entries);
  std::map<std::string, std::string> looked;
  // The first pass passes "ru"; the second passes an empty argument for the ids the first left
  // unresolved, so each id is asked at most twice.
  lookupBundles(ids, "ru", looked);
  lookupBundles(unresolved(ids, looked), "", looked);
  const JSON meta = store.meta();
  const JSON remembered = meta.value(kRememberedKey, JSON::object());

  const JSON listing = devices.installedList(udid);
  // A failed listing leaves the earlier "installedCatalogKeys" as they were.
  if (!boolAt(listing, "ok")) return {{"error", "list-failed"}};
  const std::string list = stringAt(listing, "output");

  JSON keys = JSON::array();
  for (const JSON& entry : entries) {
    const std::string key = stringAt(entry, "key");
    // A key shared by several entries is checked once; its first match is enough.
    if (key.empty() || std::find(keys.begin(), keys.end(), JSON(key)) != keys.end()) continue;
    for (const std::string& bundle : candidateBundles(entry, remembered, looked))
      if (checkInstalled(bundle, list) == "present") {
        keys.push_back(key);
        break;
      }
  }
  set({{"installedCatalogKeys", keys}});
  return {{"keys", keys}};
}
