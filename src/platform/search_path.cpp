/*
 * Splits a search path at each colon and keeps every entry, including empty ones.
 */
#include "platform/search_path.h"

std::vector<std::string> searchPathEntries(const std::string& searchPath) {
  std::vector<std::string> entries;
  size_t start = 0;
  // The <= allows one more pass after the last colon, so "a:" yields "a" and "", and an empty
  // input yields a single "".
  while (start <= searchPath.size()) {
    size_t end = searchPath.find(':', start);
    if (end == std::string::npos) end = searchPath.size();
    entries.push_back(searchPath.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}
