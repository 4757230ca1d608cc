/*
 * Packs a minimal IPA into an in-memory ZIP with libzip: an Info.plist built from the spec, in XML
 * or binary form, and a stored entry of seeded random filler. The fixed entry time and seed make
 * equal specs give identical bytes. The archive is written into a buffer source kept alive past
 * zip_close, then read back.
 */
#include "ipa_builder.h"

#include <zip.h>

#include <map>
#include <random>

#include "binary_plist.h"

namespace {

// A fixed entry time: the same app downloads as the same bytes every time, as
// an App Store package does (ipatool's pkg/appstore rewrites the archive
// without stamping the time), so that its digest identifies it.
constexpr time_t kEntryTime = 1700000000;

bool addEntry(zip_t* archive, const std::string& name, const std::string& bytes, bool store) {
  // The source reads the caller's bytes without copying them, so they must outlive zip_close. On
  // success the archive owns the source; on failure it is freed here.
  zip_source_t* src = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
  if (!src) return false;
  const zip_int64_t index = zip_file_add(archive, name.c_str(), src, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(src);
    return false;
  }
  if (store) zip_set_file_compression(archive, index, ZIP_CM_STORE, 0);
  return zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), kEntryTime, 0) == 0;
}

bool addDir(zip_t* archive, const std::string& name) {
  const zip_int64_t index = zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
  return index >= 0 &&
         zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), kEntryTime, 0) == 0;
}

}  // namespace

std::string buildIpa(const IpaSpec& spec) {
  std::map<std::string, std::string> info = {
      {"CFBundleIdentifier", spec.bundleId},
      {"CFBundleName", spec.displayName},
      {"CFBundleDisplayName", spec.displayName},
      {"CFBundleExecutable", spec.displayName},
  };
  // Empty version or minimum OS leaves the key out of the plist entirely.
  if (!spec.version.empty()) info["CFBundleShortVersionString"] = spec.version;
  if (!spec.minimumOS.empty()) info["MinimumOSVersion"] = spec.minimumOS;
  const std::string plist = spec.binaryPlist ? binaryPlist(info) : xmlPlist(info);

  // Random filler does not compress, so the IPA really has about this size.
  std::string filler(static_cast<size_t>(spec.paddingBytes > 0 ? spec.paddingBytes : 0), '\0');
  // With a fixed seed the filler, and so the package digest, is the same on every run.
  std::mt19937 gen(42);
  for (char& c : filler) c = static_cast<char>(gen() & 0xFF);

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!target) return "";
  zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
  if (!archive) {
    zip_source_free(target);
    return "";
  }
  // Without this extra reference zip_close would free the target, and the written bytes could not
  // be read below.
  zip_source_keep(target);
  const std::string app = "Payload/" + spec.displayName + ".app/";
  bool ok = addDir(archive, "Payload/") && addDir(archive, app) &&
            addEntry(archive, app + "Info.plist", plist, false) &&
            addEntry(archive, app + spec.displayName, filler, true);
  if (!ok || zip_close(archive) != 0) {
    zip_discard(archive);
    zip_source_free(target);
    return "";
  }
  std::string bytes;
  zip_stat_t st;
  // The target now holds the finished archive. A failed stat or open, or a read of nothing, leaves
  // bytes empty, which is the failure result.
  if (zip_source_stat(target, &st) == 0 && zip_source_open(target) == 0) {
    bytes.resize(st.size);
    const zip_int64_t got = zip_source_read(target, bytes.data(), st.size);
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    zip_source_close(target);
  }
  zip_source_free(target);
  return bytes;
}
