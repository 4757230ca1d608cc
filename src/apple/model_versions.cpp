/*
 * Lists an app's App Store versions and their metadata through the session's version queries,
 * caching both per account and app. listVersions and versionInfo run their queries through
 * runVersionQuery, which allows at most kMaxVersionRuns at once. Those queries share one cancel
 * flag, which cancelVersions raises and then replaces. versionQueryFailed sets license,
 * unavailability or session flags and always throws. versionIdProblem checks a chosen id against
 * the listed versions, and chosenVersion builds the downloaded version's record from the cache
 * without running the tool.
 */
#include <algorithm>

#include "apple/store_id.h"
#include "apple/tool_json.h"
#include "errors/app_error.h"
#include "errors/apple_reason.h"
#include "errors/tool_messages.h"
#include "errors/tool_output.h"
#include "model/model.h"
#include "platform/trim_space.h"

namespace {

// A list of hundreds of versions is read a screen at a time; more runs at
// once would only queue at Apple and load the machine.
constexpr int kMaxVersionRuns = 3;
constexpr int32_t kVersionQueryTimeoutMs = 60000;

// Apple's external version ids grow with each release, so the numeric
// order is the release order.
bool newerFirst(const std::string& a, const std::string& b) {
  // Longer digit strings come first, then the larger text: "1000" before "999", and "123" before
  // "122".
  return a.size() != b.size() ? a.size() > b.size() : a > b;
}

std::string appIdentifier(const std::string& rawId) {
  const std::string id = trimSpace(rawId);
  if (id.empty()) throw AppError("Введите App Store ID или bundle ID приложения.", "error");
  if (!isStoreIdentifier(id))
    throw AppError(
        "Это не похоже на App Store ID или bundle ID. Введите число из ссылки на приложение в App "
        "Store (например, 686449807) или bundle ID вида com.example.app.",
        "error");
  return id;
}

std::string idFlag(const std::string& id) {
  return isAppStoreId(id) ? "--app-id" : "--bundle-identifier";
}

// The success line of a version query: the last JSON line with
// "success": true.
JSON successLine(const std::string& output) {
  JSON found;
  // Later success lines replace earlier ones. With none, an empty JSON is returned and every field
  // read from it is empty.
  for (const JSON& line : jsonLines(output))
    if (line.value("success", false) == true) found = line;
  return found;
}

}  // namespace

ProcResult Model::runVersionQuery(const std::vector<std::string>& args) {
  std::shared_ptr<std::atomic<bool>> cancel;
  {
    std::unique_lock lock(versionsMutex_);
    // The flag is taken before waiting. cancelVersions wakes waiters that hold the old flag so
    // they return cancelled, while queries started afterwards get the fresh flag.
    cancel = versionCancel_;
    versionSlotFreed_.wait(lock, [&] { return *cancel || versionRuns_ < kMaxVersionRuns; });
    if (*cancel) {
      ProcResult stopped;
      stopped.cancelled = true;
      return stopped;
    }
    ++versionRuns_;
  }
  ProcResult r;
  try {
    r = session.versionQuery(args, cancel, kVersionQueryTimeoutMs);
  } catch (...) {
    std::lock_guard lock(versionsMutex_);
    --versionRuns_;
    versionSlotFreed_.notify_all();
    throw;
  }
  std::lock_guard lock(versionsMutex_);
  --versionRuns_;
  versionSlotFreed_.notify_all();
  // A cancel raised during the run marks the result cancelled, whatever the tool returned.
  if (*cancel) r.cancelled = true;
  return r;
}

void Model::cancelVersions() {
  std::lock_guard lock(versionsMutex_);
  *versionCancel_ = true;
  // Every query holding the old flag sees the cancel, and later queries start with a clear one.
  versionCancel_ = std::make_shared<std::atomic<bool>>(false);
  versionSlotFreed_.notify_all();
}

void Model::versionQueryFailed(const ProcResult& r, const std::string& fallback) {
  if (r.cancelled) throw AppError("Запрос версий остановлен.", "cancelled");
  if (r.timedOut) throw AppError("App Store не ответил вовремя. Попробуйте ещё раз.", "error");
  // The same answers of Apple's download endpoint as for a download.
  if (isLicenseRequiredError(r.output)) set({{"licenseRequired", true}});
  if (isAppUnavailableError(r.output)) {
    const std::string reason = translateAppleMessage(appleReason(r.output));
    set({{"appUnavailable", true},
         {"appUnavailableReason", reason.empty() ? JSON() : JSON(reason)}});
  }
  if (reFind(r.output,
             "password token is expired|auth code is required|could not be found in the keyring"))
    set({{"isAuthenticated", false}, {"step", "account"}});
  throw AppError(friendlyToolError(r.output, fallback), "error");
}

JSON Model::listVersions(const std::string& rawId) {
  const std::string id = appIdentifier(rawId);
  if (!stateBool("isAuthenticated")) throw AppError("Сначала войдите с Apple ID.", "error");
  // The key joins the account email and the id with a newline, so each account keeps its own list.
  const std::string key = stateString("accountEmail") + "\n" + id;
  {
    std::lock_guard lock(versionsMutex_);
    if (auto it = versionCache_.find(key); it != versionCache_.end())
      return {{"identifier", id}, {"versions", (*it)["versions"]}};
  }
  const ProcResult r = runVersionQuery({"list-versions", idFlag(id), id, "--format", "json"});
  if (r.cancelled || r.timedOut || r.exitCode != 0)
    versionQueryFailed(r, "Не удалось получить список версий из App Store. Попробуйте ещё раз.");
  const JSON line = successLine(r.output);
  std::vector<std::string> ids;
  if (auto it = line.find("externalVersionIdentifiers"); it != line.end() && it->is_array())
    for (const JSON& v : *it)
      if (const std::string s = jstr(v); isAppStoreId(s)) ids.push_back(s);
  std::sort(ids.begin(), ids.end(), newerFirst);
  // std::unique only removes adjacent repeats, so the sort must come first: {"5","12","5"} becomes
  // {"12","5"}.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  if (ids.empty()) throw AppError("App Store не сообщил версии этого приложения.", "error");
  set({{"licenseRequired", false}, {"appUnavailable", false}, {"appUnavailableReason", nullptr}});
  std::lock_guard lock(versionsMutex_);
  JSON& entry = versionCache_[key];
  // If another query filled this key while the tool ran, its list is kept and returned.
  if (!entry.contains("versions")) entry = {{"versions", ids}, {"info", JSON::object()}};
  return {{"identifier", id}, {"versions", entry["versions"]}};
}

std::string Model::versionIdProblem(const std::string& id, const std::string& versionId) {
  const std::string v = trimSpace(versionId);
  if (v.empty()) return "Не выбрана версия приложения. Выберите версию из списка.";
  if (!isAppStoreId(v))
    return "Номер версии должен состоять только из цифр. Выберите версию из списка.";
  const JSON listed = listVersions(id)["versions"];
  if (std::find(listed.begin(), listed.end(), JSON(v)) == listed.end())
    return "У этого приложения нет такой версии в App Store. Выберите версию из списка.";
  return "";
}

JSON Model::versionInfo(const std::string& rawId, const std::string& versionId) {
  const std::string id = appIdentifier(rawId);
  // Checked before the list is asked for: a malformed id needs no tool run.
  if (const std::string v = trimSpace(versionId); v.empty() || !isAppStoreId(v))
    throw AppError(versionIdProblem(id, v), "error");
  if (const std::string problem = versionIdProblem(id, versionId); !problem.empty())
    throw AppError(problem, "error");
  const std::string v = trimSpace(versionId);
  const std::string key = stateString("accountEmail") + "\n" + id;
  {
    std::lock_guard lock(versionsMutex_);
    const JSON& cached = versionCache_[key]["info"];
    if (auto it = cached.find(v); it != cached.end()) return *it;
  }
  const ProcResult r = runVersionQuery(
      {"get-version-metadata", idFlag(id), id, "--external-version-id", v, "--format", "json"});
  if (r.cancelled || r.timedOut || r.exitCode != 0)
    versionQueryFailed(r, "Не удалось узнать сведения об этой версии.");
  const JSON line = successLine(r.output);
  const std::string displayVersion = jstr(line.value("displayVersion", JSON()));
  const std::string releaseDate = jstr(line.value("releaseDate", JSON()));
  if (displayVersion.empty()) throw AppError("Не удалось узнать сведения об этой версии.", "error");
  const JSON info = {{"id", v},
                     {"displayVersion", displayVersion},
                     {"releaseDate", releaseDate.empty() ? JSON() : JSON(releaseDate)}};
  std::lock_guard lock(versionsMutex_);
  // Only metadata with a displayVersion is cached; releaseDate may be null.
  versionCache_[key]["info"][v] = info;
  return info;
}

JSON Model::chosenVersion(const std::string& id) {
  const std::string key = stateString("accountEmail") + "\n" + id;
  JSON out = {{"id", downloadVersionId_}};
  std::lock_guard lock(versionsMutex_);
  auto entry = versionCache_.find(key);
  if (entry == versionCache_.end()) return out;
  const JSON& versions = (*entry)["versions"];
  // latest is true only when the chosen id is the first listed id, which the sort makes the
  // newest.
  out["latest"] = !versions.empty() && versions[0] == downloadVersionId_;
  if (auto info = (*entry)["info"].find(downloadVersionId_); info != (*entry)["info"].end()) {
    out["displayVersion"] = (*info)["displayVersion"];
    out["releaseDate"] = (*info)["releaseDate"];
  }
  return out;
}
