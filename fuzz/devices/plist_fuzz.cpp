// libFuzzer target: the binary property-list decoder, the XML key reader
// and the Info.plist entry rule on arbitrary bytes. Built and run by
// scripts/run-fuzz; the test suite replays its kept corpus.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "devices/ipa_entry.h"
#include "devices/plist_binary.h"
#include "devices/plist_xml.h"

namespace {

// The entry rule written the plain way: a slash-normalised copy, then
// each condition in turn. The in-place rule must agree with it.
bool plainRule(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string name(line);
  for (char& c : name)
    if (c == '\\') c = '/';
  if (name.compare(0, 8, "Payload/") != 0) return false;
  const std::string rest = name.substr(8);
  const size_t slash = rest.find('/');
  if (slash == std::string::npos) return false;
  const std::string bundle = rest.substr(0, slash);
  if (bundle.size() <= 4 || bundle.compare(bundle.size() - 4, 4, ".app") != 0) return false;
  return rest.substr(slash + 1) == "Info.plist";
}

// Every value of a decoded list is null, a boolean, a string, an array or
// an object, and nesting stays within the decoder's depth.
bool wellShaped(const JSON& v, int depth) {
  if (depth > 14) return false;
  if (v.is_null() || v.is_boolean() || v.is_string()) return true;
  if (!v.is_array() && !v.is_object()) return false;
  for (const JSON& e : v)
    if (!wellShaped(e, depth + 1)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const JSON decoded = decodeBinaryPlist(bytes);
  if (!wellShaped(decoded, 0)) std::abort();
  if (!decoded.is_null()) (void)decoded.dump(-1, ' ', false, JSON::error_handler_t::replace);

  const JSON keys = readXmlPlistKeys(bytes);
  if (!keys.is_object() || keys.size() > 5) std::abort();

  size_t start = 0;
  while (start <= bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view line = bytes.substr(start, end - start);
    if (isAppInfoPlistEntry(line) != plainRule(line)) std::abort();
    start = end + 1;
  }
  return 0;
}
