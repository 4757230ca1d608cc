#include "devices/ipa_reader.h"

#include <zip.h>

#include <memory>

#include "devices/ipa_entry.h"
#include "devices/plist_binary.h"
#include "devices/plist_xml.h"

namespace {

const char* const kOpenFailed = "Не удалось открыть скачанный файл приложения.";
const char* const kNoInfoPlist = "В архиве не найден Info.plist приложения.";
const char* const kUnreadable = "Не удалось прочитать Info.plist приложения.";
const char* const kNoBundleId = "В Info.plist приложения нет CFBundleIdentifier.";

// An Info.plist is a few kilobytes; anything this large is not one.
constexpr zip_uint64_t kMaxInfoPlistBytes = 8u << 20;

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipCloser>;
using ZipEntry = std::unique_ptr<zip_file_t, ZipFileCloser>;

IpaInfo failed(const char* message) {
  IpaInfo info;
  info.error = message;
  return info;
}

// Index of the first entry that names the app's Info.plist, in archive
// order; -1 when there is none.
zip_int64_t findInfoPlist(zip_t* archive) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    if (name && isAppInfoPlistEntry(name)) return i;
  }
  return -1;
}

// The entry's bytes, or empty when it cannot be read in full (damaged,
// encrypted, unsupported compression, failed checksum) or is too large.
std::string readEntry(zip_t* archive, zip_uint64_t index) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
      st.size > kMaxInfoPlistBytes)
    return {};
  ZipEntry file(zip_fopen_index(archive, index, 0));
  if (!file) return {};
  // The stated size may lie; read at most one byte past the limit.
  std::string data;
  char buf[65536];
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), buf, sizeof buf);
    if (n < 0) return {};
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
    if (data.size() > kMaxInfoPlistBytes) return {};
  }
  return data;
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

std::string stringAt(const JSON& dict, const char* key) {
  return hasString(dict, key) ? dict.at(key).get<std::string>() : std::string();
}

}  // namespace

IpaInfo readIpa(const std::string& path) {
  int err = 0;
  ZipArchive archive(zip_open(path.c_str(), ZIP_RDONLY, &err));
  if (!archive) return failed(kOpenFailed);

  const zip_int64_t entry = findInfoPlist(archive.get());
  if (entry < 0) return failed(kNoInfoPlist);

  const std::string data = readEntry(archive.get(), static_cast<zip_uint64_t>(entry));
  if (data.empty()) return failed(kUnreadable);

  const JSON plist = decodePlist(data);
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
