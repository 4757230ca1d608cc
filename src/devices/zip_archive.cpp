#include "devices/zip_archive.h"

#include <zlib.h>

#include <algorithm>

namespace {

constexpr size_t kEndRecordSize = 22;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kZip64EndRecordSize = 56;
constexpr size_t kDirEntrySize = 46;
constexpr size_t kLocalHeaderSize = 30;
constexpr uint32_t kSaturated32 = 0xFFFFFFFF;
constexpr uint16_t kSaturated16 = 0xFFFF;
constexpr uint16_t kZip64Field = 0x0001;
constexpr uint16_t kUnicodePathField = 0x7075;
constexpr uint16_t kEncryptedFlag = 0x0001;
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
// Directory reads go in blocks of this size: a few preads for the
// thousands of entries of a large package.
constexpr size_t kWindowSize = 512 * 1024;

uint64_t le(std::string_view b, size_t at, size_t width) {
  uint64_t v = 0;
  for (size_t i = width; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}
uint16_t le16(std::string_view b, size_t at) { return static_cast<uint16_t>(le(b, at, 2)); }
uint32_t le32(std::string_view b, size_t at) { return static_cast<uint32_t>(le(b, at, 4)); }
uint64_t le64(std::string_view b, size_t at) { return le(b, at, 8); }

uint32_t crc32Of(std::string_view data) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (!data.empty()) {
    const uInt n = static_cast<uInt>(std::min<size_t>(data.size(), 1u << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), n);
    data.remove_prefix(n);
  }
  return static_cast<uint32_t>(crc);
}

// Buffered views of the source, refilled in blocks; a view stays valid
// until the next call.
class Window {
 public:
  explicit Window(ByteSource& source) : source_(source) {}

  bool view(uint64_t offset, size_t len, std::string_view& out) {
    const uint64_t size = source_.size();
    if (offset > size || len > size - offset) return false;
    if (offset < start_ || offset - start_ > buffer_.size() ||
        len > buffer_.size() - (offset - start_)) {
      const size_t want = static_cast<size_t>(
          std::max<uint64_t>(len, std::min<uint64_t>(kWindowSize, size - offset)));
      buffer_.resize(want);
      start_ = offset;
      if (!source_.readAt(offset, buffer_.data(), want)) {
        buffer_.clear();
        return false;
      }
    }
    out = std::string_view(buffer_).substr(static_cast<size_t>(offset - start_), len);
    return true;
  }

 private:
  ByteSource& source_;
  std::string buffer_;
  uint64_t start_ = 0;
};

struct Directory {
  uint64_t offset = 0;
  uint64_t size = 0;
  uint64_t entries = 0;
};

// The ZIP64 end record that the locator just before `endAt` points to.
bool readZip64End(ByteSource& source, uint64_t endAt, Directory& dir, uint64_t& limit) {
  if (endAt < kZip64LocatorSize) return false;
  std::string locator(kZip64LocatorSize, '\0');
  if (!source.readAt(endAt - kZip64LocatorSize, locator.data(), locator.size()) ||
      locator.compare(0, 4, "PK\x06\x07") != 0 || le32(locator, 4) != 0)
    return false;
  const uint64_t at = le64(locator, 8);
  const uint64_t locatorAt = endAt - kZip64LocatorSize;
  if (at > locatorAt || locatorAt - at < kZip64EndRecordSize) return false;
  std::string rec(kZip64EndRecordSize, '\0');
  if (!source.readAt(at, rec.data(), rec.size()) || rec.compare(0, 4, "PK\x06\x06") != 0)
    return false;
  // One disk only: this disk and the directory's disk are both 0, and
  // every entry is on it.
  if (le32(rec, 16) != 0 || le32(rec, 20) != 0 || le64(rec, 24) != le64(rec, 32)) return false;
  dir.entries = le64(rec, 32);
  dir.size = le64(rec, 40);
  dir.offset = le64(rec, 48);
  limit = at;
  return true;
}

// The directory described by the end record at `endAt` (`rec` holds at
// least its fixed part); false when the record does not describe a
// directory that fits before it.
bool directoryAt(ByteSource& source, uint64_t endAt, std::string_view rec, Directory& dir) {
  uint64_t limit = endAt;
  const uint16_t disk = le16(rec, 4);
  const uint16_t dirDisk = le16(rec, 6);
  const uint16_t onDisk = le16(rec, 8);
  const uint16_t total = le16(rec, 10);
  const uint32_t size = le32(rec, 12);
  const uint32_t offset = le32(rec, 16);
  if (total == kSaturated16 || onDisk == kSaturated16 || size == kSaturated32 ||
      offset == kSaturated32) {
    if (!readZip64End(source, endAt, dir, limit)) return false;
  } else {
    if (disk != 0 || dirDisk != 0 || onDisk != total) return false;
    dir = {offset, size, total};
  }
  if (dir.offset > limit || dir.size > limit - dir.offset) return false;
  return dir.entries <= dir.size / kDirEntrySize;
}

// Finds the end-of-directory record, which sits in the last 22 bytes plus
// at most a 64 KiB comment. A record whose comment reaches exactly to the
// end of the file is preferred, so that one written inside a comment is not
// taken; failing that (bytes appended after the archive), the last record
// that describes a directory wins.
bool locateDirectory(ByteSource& source, Directory& dir) {
  const uint64_t size = source.size();
  if (size < kEndRecordSize) return false;
  const size_t tailSize = static_cast<size_t>(std::min<uint64_t>(size, kEndRecordSize + 0xFFFF));
  std::string tail(tailSize, '\0');
  const uint64_t tailAt = size - tailSize;
  if (!source.readAt(tailAt, tail.data(), tail.size())) return false;
  for (const bool exact : {true, false}) {
    for (size_t p = tailSize - kEndRecordSize + 1; p-- > 0;) {
      if (tail[p] != 'P' || tail.compare(p, 4, "PK\x05\x06") != 0) continue;
      const std::string_view rec = std::string_view(tail).substr(p);
      if (exact && le16(rec, 20) != rec.size() - kEndRecordSize) continue;
      if (directoryAt(source, tailAt + p, rec, dir)) return true;
    }
  }
  return false;
}

// The data of the extra field `id`, if the field list holds it whole.
bool extraField(std::string_view extra, uint16_t id, std::string_view& data) {
  while (extra.size() >= 4) {
    const uint16_t fieldId = le16(extra, 0);
    const uint16_t fieldSize = le16(extra, 2);
    if (fieldSize > extra.size() - 4) return false;
    if (fieldId == id) {
      data = extra.substr(4, fieldSize);
      return true;
    }
    extra.remove_prefix(4 + fieldSize);
  }
  return false;
}

// The Unicode Path field's UTF-8 name when it was written for this very
// name (its CRC-32 matches); the stored name otherwise.
std::string_view shownName(std::string_view name, std::string_view extra) {
  std::string_view field;
  if (!extraField(extra, kUnicodePathField, field) || field.size() < 5 || field[0] != 1)
    return name;
  return le32(field, 1) == crc32Of(name) ? field.substr(5) : name;
}

// Fills `entry` from a directory record (fixed part and name and extra
// fields); false when ZIP64 values it points to are missing.
bool entryFrom(std::string_view rec, std::string_view extra, ZipEntry& entry) {
  entry.flags = le16(rec, 8);
  entry.method = le16(rec, 10);
  entry.crc = le32(rec, 16);
  entry.compressedSize = le32(rec, 20);
  entry.size = le32(rec, 24);
  entry.localHeader = le32(rec, 42);
  // Saturated values are in the ZIP64 field, in this order.
  uint64_t* const wide[] = {&entry.size, &entry.compressedSize, &entry.localHeader};
  std::string_view field;
  bool haveField = false;
  size_t at = 0;
  for (uint64_t* value : wide) {
    if (*value != kSaturated32) continue;
    if (!haveField && !extraField(extra, kZip64Field, field)) return false;
    haveField = true;
    if (at > field.size() || field.size() - at < 8) return false;
    *value = le64(field, at);
    at += 8;
  }
  return true;
}

// Inflates raw deflate data of `compressed` bytes at `at` into exactly
// `expected` bytes; false on damaged data, early end or more output.
bool inflateEntry(ByteSource& source, uint64_t at, uint64_t compressed, uint64_t expected,
                  std::string& out) {
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return false;
  // One byte of room beyond the stated size tells a longer stream apart.
  out.resize(static_cast<size_t>(expected) + 1);
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  char input[65536];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (zs.avail_in == 0) {
      if (compressed == 0) break;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(compressed, sizeof input));
      if (!source.readAt(at, input, n)) break;
      at += n;
      compressed -= n;
      zs.next_in = reinterpret_cast<Bytef*>(input);
      zs.avail_in = static_cast<uInt>(n);
    }
    rc = inflate(&zs, Z_NO_FLUSH);
    if ((rc != Z_OK && rc != Z_STREAM_END) || zs.avail_out == 0) break;
  }
  const bool ended = rc == Z_STREAM_END && zs.avail_out > 0;
  out.resize(zs.total_out);
  inflateEnd(&zs);
  return ended && out.size() == expected;
}

}  // namespace

ZipFind findZipEntry(ByteSource& archive, const std::function<bool(std::string_view)>& matches,
                     ZipEntry& entry) {
  Directory dir;
  if (!locateDirectory(archive, dir)) return ZipFind::damaged;
  Window window(archive);
  uint64_t pos = dir.offset;
  const uint64_t end = dir.offset + dir.size;
  for (uint64_t i = 0; i < dir.entries; ++i) {
    std::string_view rec;
    if (end - pos < kDirEntrySize || !window.view(pos, kDirEntrySize, rec) ||
        rec.compare(0, 4, "PK\x01\x02") != 0)
      return ZipFind::damaged;
    const size_t nameSize = le16(rec, 28);
    const size_t extraSize = le16(rec, 30);
    const uint64_t recordSize = kDirEntrySize + nameSize + extraSize + le16(rec, 32);
    if (end - pos < recordSize || !window.view(pos, kDirEntrySize + nameSize + extraSize, rec))
      return ZipFind::damaged;
    const std::string_view name = rec.substr(kDirEntrySize, nameSize);
    const std::string_view extra = rec.substr(kDirEntrySize + nameSize, extraSize);
    if (matches(shownName(name, extra)))
      return entryFrom(rec, extra, entry) ? ZipFind::found : ZipFind::damaged;
    pos += recordSize;
  }
  return ZipFind::none;
}

std::optional<std::string> readZipEntry(ByteSource& archive, const ZipEntry& entry,
                                        uint64_t limit) {
  if ((entry.flags & kEncryptedFlag) || entry.size > limit) return std::nullopt;
  if (entry.method != kStored && entry.method != kDeflated) return std::nullopt;
  std::string header(kLocalHeaderSize, '\0');
  if (!archive.readAt(entry.localHeader, header.data(), header.size()) ||
      header.compare(0, 4, "PK\x03\x04") != 0)
    return std::nullopt;
  // The local header's own name and extra lengths place the data.
  const uint64_t dataAt =
      entry.localHeader + kLocalHeaderSize + le16(header, 26) + le16(header, 28);
  if (dataAt > archive.size() || entry.compressedSize > archive.size() - dataAt)
    return std::nullopt;

  std::string data;
  if (entry.method == kStored) {
    if (entry.compressedSize != entry.size) return std::nullopt;
    data.resize(static_cast<size_t>(entry.size));
    if (!archive.readAt(dataAt, data.data(), data.size())) return std::nullopt;
  } else if (!inflateEntry(archive, dataAt, entry.compressedSize, entry.size, data)) {
    return std::nullopt;
  }
  if (crc32Of(data) != entry.crc) return std::nullopt;
  return data;
}
