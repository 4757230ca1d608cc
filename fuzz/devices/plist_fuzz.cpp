// libFuzzer target: the binary property-list decoder, the XML key reader
// and the Info.plist entry rule on arbitrary bytes. Built and run by
// scripts/run-fuzz, never by the test suite.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "devices/ipa_entry.h"
#include "devices/plist_binary.h"
#include "devices/plist_xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const JSON decoded = decodeBinaryPlist(bytes);
  if (!decoded.is_null()) (void)decoded.dump(-1, ' ', false, JSON::error_handler_t::replace);
  (void)readXmlPlistKeys(bytes);
  size_t start = 0;
  while (start <= bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    (void)isAppInfoPlistEntry(bytes.substr(start, end - start));
    start = end + 1;
  }
  return 0;
}
