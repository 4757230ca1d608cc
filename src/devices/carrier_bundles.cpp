#include "devices/carrier_bundles.h"

#include <sstream>

#include "platform/trim_space.h"

namespace {

bool isEntryStart(const std::string& line) {
  if (line.size() < 2 || line.back() != ':') return false;
  for (size_t i = 0; i + 1 < line.size(); ++i)
    if (line[i] < '0' || line[i] > '9') return false;
  return true;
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
    const std::string line = trimSpace(raw);
    if (isEntryStart(line)) {
      close(entry, sims);
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (const char* member = memberFor(trimSpace(line.substr(0, colon))))
      entry[member] = trimSpace(line.substr(colon + 1));
  }
  close(entry, sims);
  return sims;
}
