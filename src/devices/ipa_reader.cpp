#include "devices/ipa_reader.h"

#include <optional>

#include "devices/ipa_entry.h"
#include "devices/plist_binary.h"
#include "devices/plist_xml.h"
#include "devices/zip_archive.h"
#include "platform/json_fields.h"

namespace {

const char* const kOpenFailed = "Не удалось открыть скачанный файл приложения.";
const char* const kNoInfoPlist = "В архиве не найден Info.plist приложения.";
const char* const kUnreadable = "Не удалось прочитать Info.plist приложения.";
const char* const kNoBundleId = "В Info.plist приложения нет CFBundleIdentifier.";

// An Info.plist is a few kilobytes; anything this large is not one.
constexpr uint64_t kMaxInfoPlistBytes = 8u << 20;

IpaInfo failed(const char* message) {
  IpaInfo info;
  info.error = message;
  return info;
}

JSON decodePlist(const std::string& data) {
  if (data.size() > 5 && data.compare(0, 6, "bplist") == 0) return decodeBinaryPlist(data);
  return readXmlPlistKeys(data);
}

// Values of another type than string count as absent.
bool hasString(const JSON& dict, const char* key) {
  auto it = dict.find(key);
  return it != dict.end() && it->is_string();
}

}  // namespace

IpaInfo readIpa(const std::string& path) {
  FileBytes file(path);
  if (!file.isOpen()) return failed(kOpenFailed);

  // The directory is read only up to the app's Info.plist: a package of
  // thousands of entries is not walked in full.
  ZipEntry entry;
  switch (findZipEntry(file, isAppInfoPlistEntry, entry)) {
    case ZipFind::damaged:
      return failed(kOpenFailed);
    case ZipFind::none:
      return failed(kNoInfoPlist);
    case ZipFind::found:
      break;
  }

  // Damaged, encrypted or oversized data reads as nothing.
  const std::optional<std::string> data = readZipEntry(file, entry, kMaxInfoPlistBytes);
  if (!data || data->empty()) return failed(kUnreadable);

  const JSON plist = decodePlist(*data);
  if (!plist.is_object()) return failed(kUnreadable);

  IpaInfo info;
  info.bundleId = stringAt(plist, "CFBundleIdentifier");
  if (info.bundleId.empty()) return failed(kNoBundleId);
  info.ok = true;
  info.displayName = hasString(plist, "CFBundleDisplayName")
                         ? stringAt(plist, "CFBundleDisplayName")
                         : stringAt(plist, "CFBundleName");
  info.version = stringAt(plist, "CFBundleShortVersionString");
  info.minimumIos = stringAt(plist, "MinimumOSVersion");
  return info;
}
