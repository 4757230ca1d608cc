#include "devices/carrier_bundles.h"

#include <sstream>

#include "platform/trim_space.h"

namespace {

bool isIndex(const std::string& text) {
  if (text.size() < 2 || text.back() != ':') return false;
  for (size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// An array item's index "N:" starts an entry. libimobiledevice 1.3 prints it
// on a line of its own (common/utils.c, plist_print_to_stream); 1.4 prints
// through libplist's "limd" format (src/out-limd.c), which puts the item's
// first member on the same line: "0: CFBundleIdentifier: …". That form is
// taken only at the line's start, where the outer array's indexes are (a
// member's own array is indented). Answers how much of the line the index
// takes, or 0.
size_t entryStart(const std::string& raw) {
  const std::string line = trimSpace(raw);
  if (isIndex(line)) return raw.size();
  size_t digits = 0;
  while (digits < raw.size() && raw[digits] >= '0' && raw[digits] <= '9') ++digits;
  if (digits == 0 || digits + 1 >= raw.size() || raw[digits] != ':' || raw[digits + 1] != ' ')
    return 0;
  return digits + 1;
}

// The tool's key for each member of a result entry.
const char* memberFor(const std::string& key) {
  if (key == "CFBundleIdentifier") return "bundle";
  if (key == "CFBundleVersion") return "version";
  if (key == "MCC") return "mcc";
  if (key == "MNC") return "mnc";
  if (key == "Slot") return "slot";
  return nullptr;
}

void close(JSON& entry, JSON& sims) {
  if (!entry.value("bundle", std::string()).empty()) sims.push_back(entry);
  entry = JSON::object();
}

}  // namespace

JSON parseCarrierBundles(const std::string& text) {
  JSON sims = JSON::array();
  JSON entry = JSON::object();
  std::istringstream in(text);
  for (std::string raw; std::getline(in, raw);) {
    std::string line = raw;
    if (const size_t index = entryStart(raw)) {
      close(entry, sims);
      line = line.substr(index);
    }
    line = trimSpace(line);
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (const char* member = memberFor(trimSpace(line.substr(0, colon))))
      entry[member] = trimSpace(line.substr(colon + 1));
  }
  close(entry, sims);
  return sims;
}
