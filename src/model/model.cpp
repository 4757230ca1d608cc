/*
 * Keeps the application's single JSON state record behind a mutex and publishes the whole record
 * through emit after each merge. set and update merge a patch key by key at the top level, and
 * publishMutex_ is taken before stateMutex_, so publications leave in the order of their merges
 * while emit runs without the state lock. working, success and failure write the "activity"
 * object, and failure shows only Russian texts while logging the raw one. log stamps each cleaned
 * line with the local time and appends it to "downloadLog". requestStop raises the cancel flags
 * and stops the running transfers.
 */
#include "model/model.h"

#include <ctime>

#include "backend/store.h"
#include "devices/device_watch.h"
#include "model/customer_message.h"
#include "model/log_redaction.h"
#include "model/user_facing.h"

const std::string kGenericFailure =
    "Что-то пошло не так. Попробуйте ещё раз. Если ошибка повторяется, откройте журнал "
    "операций, нажмите «Скопировать» и пришлите текст в поддержку.";
const std::string kDetailsHint =
    " Если ошибка повторяется, откройте журнал операций, нажмите «Скопировать» и пришлите "
    "текст в поддержку.";

namespace {

// Byte limit on "downloadLog". Once the log grows past it, the oldest bytes are cut from the
// front.
constexpr size_t kLogCap = 20000;

// The record a new model starts from. Nulls mark values not known yet, and "step" starts at
// "setup" for prepare to move on.
JSON initialState() {
  return JSON{
      {"step", "setup"},
      {"activity", {{"kind", "idle"}, {"message", ""}}},
      {"toolsReady", false},
      {"isAuthenticated", false},
      {"appleUnreachable", false},
      {"needsTwoFactorCode", false},
      {"isSubmittingTwoFactorCode", false},
      {"accountEmail", ""},
      {"isBusy", false},
      {"isDownloading", false},
      {"downloadStage", ""},
      {"downloadedBytes", 0},
      {"expectedDownloadBytes", nullptr},
      {"downloadElapsedSeconds", 0},
      {"downloadedIPA", nullptr},
      {"downloadedIPAInfo", nullptr},
      {"downloadedIdentifier", nullptr},
      {"devices", JSON::array()},
      {"selectedDeviceID", nullptr},
      {"deviceTools", true},
      {"downloadLog", ""},
      {"showsDeveloperInvite", false},
      {"licenseRequired", false},
      {"appUnavailable", false},
      {"appUnavailableReason", nullptr},
      {"installingCatalogKey", nullptr},
      {"installedCatalogKeys", JSON::array()},
      {"catalogInstallStage", nullptr},
      {"goIosReady", false},
      {"isStartingTunnel", false},
      {"driverMissing", false},
      {"installingDriver", false},
      {"appleTools", nullptr},
      {"fiveG", nullptr},
  };
}

// Bytes of value 32 or less are blank or control characters.
std::string trimControl(const std::string& s) {
  // Bytes above 127 are kept, so UTF-8 letters survive. For example "\t ok\n" gives "ok", and a
  // text made only of such bytes gives an empty one.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

// The local time as "HH:MM:SS". localtime_r fills the caller's own struct, so concurrent log calls
// do not share one.
std::string clockStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return buf;
}

}  // namespace

// The four references must outlive the model. The session is built from the toolchain and store,
// and the settlement journal lives in the store's data folder.
Model::Model(Toolchain& toolchain, Backend& backend, Store& store, Devices& devices)
    : toolchain(toolchain),
      backend(backend),
      store(store),
      devices(devices),
      session(toolchain, store),
      settlements(store.dataDir()),
      deviceWatch(std::make_unique<DeviceWatch>(devices)),
      state_(initialState()) {}

Model::~Model() = default;

// makePatch runs under stateMutex_ and sees the current record, so a patch derived from it, such
// as log's append, cannot lose a concurrent change. A non-object or empty patch changes nothing
// and publishes nothing. Without emit the merge still happens, but nothing is sent.
void Model::update(const std::function<JSON(const JSON& state)>& makePatch) {
  std::lock_guard publishLock(publishMutex_);
  JSON published;
  {
    std::lock_guard lock(stateMutex_);
    const JSON patch = makePatch(state_);
    if (!patch.is_object() || patch.empty()) return;
    // Top-level keys are replaced whole: patching "activity" replaces both its kind and its
    // message.
    for (const auto& [key, value] : patch.items()) state_[key] = value;
    if (!emit) return;
    published = state_;
  }
  emit("state", published);
}

void Model::set(const JSON& patch) {
  if (!patch.is_object()) return;
  if (patch.empty()) {
    // An empty patch still publishes once.
    std::lock_guard publishLock(publishMutex_);
    JSON published;
    {
      std::lock_guard lock(stateMutex_);
      if (!emit) return;
      published = state_;
    }
    emit("state", published);
    return;
  }
  update([&](const JSON&) { return patch; });
}

JSON Model::snapshot() const {
  std::lock_guard lock(stateMutex_);
  return state_;
}

// Gives null both for a missing key and when the record is not an object. The value is a copy
// taken under the lock.
JSON Model::stateValue(const std::string& key) const {
  std::lock_guard lock(stateMutex_);
  if (!state_.is_object()) return nullptr;
  auto it = state_.find(key);
  return it == state_.end() ? JSON() : *it;
}

bool Model::stateBool(const std::string& key, bool fallback) const {
  const JSON v = stateValue(key);
  return v.is_boolean() ? v.get<bool>() : fallback;
}

std::string Model::stateString(const std::string& key) const {
  const JSON v = stateValue(key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

void Model::working(const std::string& message) {
  set({{"activity", {{"kind", "working"}, {"message", message}}}});
}

void Model::success(const std::string& message) {
  set({{"activity", {{"kind", "success"}, {"message", message}}}});
}

// Only a text with Cyrillic letters is shown as is. Any other text, such as a tool's English
// error, is replaced by the generic message, and its raw form goes to the log. An empty raw text
// shows the generic message without a log line.
void Model::failure(const std::string& raw) {
  const std::string friendly = userFacing(raw, kGenericFailure);
  if (friendly != raw && !raw.empty()) log("Zezaduv58: техническая причина ошибки — " + raw);
  set({{"activity", {{"kind", "failure"}, {"message", friendly}}}});
}

// sanitizeLog masks secrets before anything is stored. Every non-blank line of one call gets the
// same stamp: "a\n\n b" at 14:03:07 becomes "[14:03:07] a\n[14:03:07] b".
void Model::log(const std::string& text) {
  const std::string clean = trimControl(sanitizeLog(text));
  if (clean.empty()) return;
  const std::string stamp = clockStamp();
  std::string block;
  size_t start = 0;
  // The <= makes the text after the last newline a line too. start then passes size() and the loop
  // ends.
  while (start <= clean.size()) {
    size_t end = clean.find('\n', start);
    if (end == std::string::npos) end = clean.size();
    const std::string line = trimControl(collapseMetadata(clean.substr(start, end - start)));
    if (!line.empty()) {
      if (!block.empty()) block += '\n';
      block += "[" + stamp + "] " + line;
    }
    start = end + 1;
  }
  if (block.empty()) return;
  update([&](const JSON& state) -> JSON {
    std::string current;
    if (auto it = state.find("downloadLog"); it != state.end() && it->is_string())
      current = it->get<std::string>();
    if (!current.empty()) current += '\n';
    current += block;
    // Keeps the newest kLogCap bytes, so a log of 20010 bytes loses its first 10.
    if (current.size() > kLogCap) current.erase(0, current.size() - kLogCap);
    return {{"downloadLog", current}};
  });
}

void Model::clearLog() { set({{"downloadLog", ""}}); }

// Ignored while "isBusy" is set, so the wizard does not leave a running step.
void Model::showApplications() {
  if (stateBool("isBusy")) return;
  set({{"step", "application"}});
}

// Names other than these three do nothing.
void Model::dismissSheet(const std::string& name) {
  if (name == "developerInvite") {
    set({{"showsDeveloperInvite", false}});
  } else if (name == "license") {
    set({{"licenseRequired", false}});
  } else if (name == "unavailable") {
    set({{"appUnavailable", false}});
  }
}

// Raises the download, catalog and tool cancel flags, then cancels the cloud transfer and the
// Apple session and stops the device watch. Each of these is done whether or not that work is
// running.
void Model::requestStop() {
  downloadCancelled = true;
  catalogCancelled = true;
  *toolCancel = true;
  ipaTransferCancel.raise();
  session.cancel();
  deviceWatch->stop();
}
