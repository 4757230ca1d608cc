#include <cstdint>
#include <vector>

#include "carrier/profile_checks.h"

namespace {

// Each dotted part as its number; a part that is not all digits (or too
// long to be a version) counts as -1.
std::vector<int64_t> versionParts(const std::string& text) {
  std::vector<int64_t> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    const std::string part = text.substr(start, dot == std::string::npos ? dot : dot - start);
    int64_t value = part.empty() || part.size() > 18 ? -1 : 0;
    for (const char c : part) {
      if (c < '0' || c > '9' || value < 0) {
        value = -1;
        break;
      }
      value = value * 10 + (c - '0');
    }
    parts.push_back(value);
    if (dot == std::string::npos) return parts;
    start = dot + 1;
  }
}

}  // namespace

int compareVersions(const std::string& a, const std::string& b) {
  const std::vector<int64_t> left = versionParts(a);
  const std::vector<int64_t> right = versionParts(b);
  for (size_t i = 0; i < left.size() || i < right.size(); ++i) {
    const int64_t l = i < left.size() ? left[i] : -1;
    const int64_t r = i < right.size() ? right[i] : -1;
    if (l != r) return l < r ? -1 : 1;
  }
  return 0;
}
