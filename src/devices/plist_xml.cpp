/*
 * Pulls the bundle's string values out of XML property-list text by substring search, then
 * unescapes each value with decodeXmlEntities.
 */
#include "devices/plist_xml.h"

#include <array>
#include <string>

namespace {

// A value element further than this from its key belongs to another key:
// the key's own value is an array, a dictionary or another type.
constexpr size_t kMaxValueGap = 400;

constexpr std::array<std::string_view, 5> kBundleKeys = {
    "CFBundleIdentifier", "CFBundleName", "CFBundleDisplayName", "CFBundleShortVersionString",
    "MinimumOSVersion"};

struct Entity {
  std::string_view ref;
  char ch;
};
constexpr std::array<Entity, 5> kEntities = {
    {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};

}  // namespace

std::string decodeXmlEntities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '&') {
      bool matched = false;
      for (const Entity& e : kEntities) {
        // Only the five named references are known; any other ampersand, numeric references
        // included, is copied unchanged.
        if (text.compare(i, e.ref.size(), e.ref) == 0) {
          out.push_back(e.ch);
          i += e.ref.size();
          matched = true;
          break;
        }
      }
      if (matched) continue;
    }
    out.push_back(text[i++]);
  }
  return out;
}

JSON readXmlPlistKeys(std::string_view text) {
  JSON result = JSON::object();
  for (std::string_view name : kBundleKeys) {
    const std::string keyElement = "<key>" + std::string(name) + "</key>";
    // Only the key's first occurrence is looked at, at whatever depth it sits.
    const size_t keyAt = text.find(keyElement);
    if (keyAt == std::string_view::npos) continue;
    const size_t keyEnd = keyAt + keyElement.size();
    const size_t open = text.find("<string>", keyEnd);
    // A <string> starting more than 400 bytes past the key is taken to belong to a later key, and
    // the key is skipped.
    if (open == std::string_view::npos || open - keyEnd > kMaxValueGap) continue;
    // Eight is the length of "<string>".
    const size_t valueAt = open + 8;
    const size_t close = text.find("</string>", valueAt);
    if (close == std::string_view::npos) continue;
    result[std::string(name)] = decodeXmlEntities(text.substr(valueAt, close - valueAt));
  }
  return result;
}
