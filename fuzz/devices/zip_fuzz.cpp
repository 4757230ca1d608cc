// libFuzzer target: the IPA reader's ZIP directory walk and entry reading
// on arbitrary bytes taken as an archive, with the Info.plist entry rule
// choosing the entry, then the property-list decoders on what was read.
// Built and run by scripts/run-fuzz; the test suite replays its kept corpus.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "devices/ipa_entry.h"
#include "devices/plist_binary.h"
#include "devices/plist_xml.h"
#include "devices/zip_archive.h"

namespace {

constexpr uint64_t kLimit = 1 << 20;

void readFirst(ByteSource& archive, bool (*matches)(std::string_view)) {
  ZipEntry entry;
  if (findZipEntry(archive, matches, entry) != ZipFind::found) return;
  const std::optional<std::string> data = readZipEntry(archive, entry, kLimit);
  if (!data) return;
  if (data->size() != entry.size || data->size() > kLimit) std::abort();
  (void)decodeBinaryPlist(*data);
  (void)readXmlPlistKeys(*data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryBytes archive(std::string_view(reinterpret_cast<const char*>(data), size));
  readFirst(archive, isAppInfoPlistEntry);
  // Any name: reaches entry reading without a qualifying name.
  readFirst(archive, [](std::string_view) { return true; });
  return 0;
}
