/*
 * Writes a real ZIP archive through libzip for tests, throwing std::runtime_error if opening,
 * adding an entry or closing fails.
 */
#pragma once

#include <zip.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Writes a real ZIP archive with libzip: entries in the given order,
// deflated unless `stored` is set.
inline void writeZip(const std::filesystem::path& path,
                     const std::vector<std::pair<std::string, std::string>>& entries,
                     bool stored = false) {
  int err = 0;
  // ZIP_TRUNCATE empties any archive already at path, so a reused path keeps no entries from an
  // earlier write.
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) throw std::runtime_error("zip_open failed");
  for (const auto& [name, data] : entries) {
    zip_source_t* src = zip_source_buffer_create(data.data(), data.size(), 0, nullptr);
    const zip_int64_t idx = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (idx < 0) {
      // The source is freed here only on failure, because zip_file_add takes it over on success.
      zip_source_free(src);
      zip_discard(z);
      throw std::runtime_error("zip_file_add failed");
    }
    if (stored) zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
  }
  // libzip writes the archive during zip_close; when that fails, the handle stays open and has to
  // be discarded.
  if (zip_close(z) != 0) {
    zip_discard(z);
    throw std::runtime_error("zip_close failed");
  }
}
