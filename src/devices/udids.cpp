#include <regex>
#include <set>

#include "devices/devices.h"

std::vector<std::string> extractUdids(const std::string& text) {
  std::set<std::string> found;
  try {
    // Newer devices: 8 hex digits, a dash, 16 hex digits; older ones: a run
    // of 25 to 40 hex digits standing alone.
    static const std::regex pattern("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{16}|\\b[0-9A-Fa-f]{25,40}\\b");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
         it != std::sregex_iterator(); ++it)
      found.insert(it->str());
  } catch (...) {
    // What was collected before the failure still counts.
  }
  return {found.begin(), found.end()};
}
