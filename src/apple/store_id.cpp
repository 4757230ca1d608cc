/*
 * Checks whether user input names an App Store application: isAppStoreId accepts only a numeric
 * ID, and isStoreIdentifier accepts that or a bundle ID within the length limit.
 */
#include "apple/store_id.h"

namespace {

constexpr size_t kLongestBundleId = 255;

}  // namespace

bool isAppStoreId(const std::string& id) {
  if (id.empty()) return false;
  for (char c : id)
    if (c < '0' || c > '9') return false;
  return true;
}

bool isStoreIdentifier(const std::string& id) {
  if (id.empty() || id.size() > kLongestBundleId) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}
