#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "devices/byte_source.h"

// Where one entry's data lies, as the central directory states it.
struct ZipEntry {
  uint64_t localHeader = 0;
  uint64_t compressedSize = 0;
  uint64_t size = 0;
  uint32_t crc = 0;
  uint16_t method = 0;
  uint16_t flags = 0;
};

enum class ZipFind {
  found,    // `entry` describes the first entry whose name matched
  none,     // the directory was read to its end without a match
  damaged,  // no end-of-directory record, or the directory is inconsistent
};

// Reads a ZIP archive's central directory (ZIP64 included) in archive order
// and stops at the first entry whose name `matches` accepts, so a large
// archive costs only the directory entries up to that one. A name with a
// valid Info-ZIP Unicode Path field is seen in that UTF-8 form.
ZipFind findZipEntry(ByteSource& archive, const std::function<bool(std::string_view)>& matches,
                     ZipEntry& entry);

// The entry's bytes, stored or deflated, checked against the size and CRC-32
// of the directory. Nothing when it cannot be read in full (damaged,
// encrypted, another compression method, failed check) or when its size is
// above `limit`.
std::optional<std::string> readZipEntry(ByteSource& archive, const ZipEntry& entry, uint64_t limit);
