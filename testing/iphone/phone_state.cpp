/*
 * Reads and edits the JSON state file named by ZZ_IPHONE_STATE that describes the simulated
 * phones. load reads it once into state_, and the const queries (faults, devices, versions, socket
 * flag) answer from that snapshot. updateDevice and removeDevice take zzsim::StateLock, re-read
 * the file, change one device record, write the file back with writeAtomically, and only then
 * replace state_. Parallel tool runs and the test fixture therefore keep each other's edits.
 * logCall appends one JSON line per call to the file that the state's "calls" key names.
 */
#include "phone_state.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "state_file.h"

using nlohmann::json;

namespace {

// A missing file gives an empty object without a message. Parsing runs with exceptions off, so
// text that is not a JSON object prints a warning and also gives an empty object, and callers then
// see no phones.
json readState(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return json::object();
  std::stringstream text;
  text << in.rdbuf();
  json state = json::parse(text.str(), nullptr, false);
  if (!state.is_object()) {
    std::fprintf(stderr, "zz_iphone_sim: unreadable state file %s\n", path.c_str());
    return json::object();
  }
  return state;
}

}  // namespace

std::string textOf(const json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  // A present key with a non-string value, such as "udid": 5, also gives an empty string.
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::vector<std::string> installedOf(const json& device) {
  std::vector<std::string> out;
  auto list = device.find("installed");
  if (list == device.end() || !list->is_array()) return out;
  // Non-string entries in the list are skipped instead of failing the read.
  for (const json& id : *list)
    if (id.is_string()) out.push_back(id.get<std::string>());
  return out;
}

PhoneState PhoneState::load() {
  PhoneState s;
  const char* path = std::getenv("ZZ_IPHONE_STATE");
  // With no path, path_ stays empty, so updateDevice and removeDevice return false without
  // touching the disk.
  if (!path || !*path) return s;
  s.path_ = path;
  s.state_ = readState(s.path_);
  return s;
}

bool PhoneState::hasFault(const std::string& tool, const std::string& fault) const {
  auto faults = state_.find("faults");
  if (faults == state_.end() || !faults->is_object()) return false;
  auto list = faults->find(tool);
  if (list == faults->end() || !list->is_array()) return false;
  for (const json& f : *list)
    if (f == fault) return true;
  return false;
}

bool PhoneState::needsSocketVar() const {
  auto it = state_.find("needsSocketVar");
  return it != state_.end() && it->is_boolean() && it->get<bool>();
}

std::vector<json> PhoneState::devices() const {
  std::vector<json> out;
  auto list = state_.find("devices");
  if (list == state_.end() || !list->is_array()) return out;
  for (const json& d : *list)
    if (d.is_object()) out.push_back(d);
  return out;
}

json PhoneState::device(const std::string& udid) const {
  for (const json& d : devices())
    if (udid.empty() || textOf(d, "udid") == udid) return d;
  return nullptr;
}

void PhoneState::logCall(const std::string& tool, const std::vector<std::string>& args,
                         const std::string& startedBy) const {
  // Logging is off unless the state holds a string "calls" path.
  const std::string file = textOf(state_, "calls");
  if (file.empty()) return;
  json env = json::object();
  for (const char* name : {"USBMUXD_SOCKET_ADDRESS", "ENABLE_GO_IOS_AGENT"})
    if (const char* value = std::getenv(name)) env[name] = value;
  json record = {{"tool", tool}, {"args", args}, {"env", env}};
  if (!startedBy.empty()) record["startedBy"] = startedBy;
  const std::string line = record.dump() + "\n";
  // One write of an O_APPEND file keeps parallel callers' lines whole.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  // A log that cannot be opened is skipped silently, so the call itself still goes on.
  if (fd < 0) return;
  const ssize_t written = ::write(fd, line.data(), line.size());
  (void)written;
  ::close(fd);
}

bool PhoneState::updateDevice(const std::string& udid, const std::function<void(json&)>& change) {
  if (path_.empty()) return false;
  zzsim::StateLock lock(path_);
  // Reads the disk again, not state_, to pick up changes made by other runs since load. The lock
  // is held until return.
  json fresh = readState(path_);
  auto list = fresh.find("devices");
  if (list == fresh.end() || !list->is_array()) return false;
  for (json& d : *list) {
    // Only the first matching record is changed; an empty udid picks the first object record.
    if (!d.is_object() || (!udid.empty() && textOf(d, "udid") != udid)) continue;
    change(d);
    // On a failed write, state_ keeps the old snapshot.
    if (!zzsim::writeAtomically(path_, fresh.dump(2))) return false;
    state_ = std::move(fresh);
    return true;
  }
  return false;
}

std::string PhoneState::version(const std::string& tool, const std::string& fallback) const {
  auto versions = state_.find("versions");
  if (versions == state_.end() || !versions->is_object()) return fallback;
  const std::string v = textOf(*versions, tool.c_str());
  // An empty version text counts as absent: with versions {"ideviceinstaller": "1.2.0"}, asking
  // for "libimobiledevice" returns the fallback.
  return v.empty() ? fallback : v;
}

bool PhoneState::removeDevice(const std::string& udid) {
  if (path_.empty()) return false;
  zzsim::StateLock lock(path_);
  json fresh = readState(path_);
  auto list = fresh.find("devices");
  if (list == fresh.end() || !list->is_array()) return false;
  for (auto it = list->begin(); it != list->end(); ++it) {
    // An empty udid here matches only a record whose udid is absent or empty, not the first phone
    // as in updateDevice.
    if (!it->is_object() || textOf(*it, "udid") != udid) continue;
    // Returns right after erase, so the invalidated iterator is never advanced.
    list->erase(it);
    if (!zzsim::writeAtomically(path_, fresh.dump(2))) return false;
    state_ = std::move(fresh);
    return true;
  }
  return false;
}

bool PhoneState::addInstalled(const std::string& udid, const std::string& bundleId) {
  return updateDevice(udid, [&](json& d) {
    // A missing or non-array "installed" is replaced by an empty array first.
    if (!d.contains("installed") || !d["installed"].is_array()) d["installed"] = json::array();
    for (const json& id : d["installed"])
      if (id == bundleId) return;
    d["installed"].push_back(bundleId);
  });
}
