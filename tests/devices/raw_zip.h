#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Builds ZIP archives byte by byte, for the layouts libzip does not write:
// ZIP64 records, Unicode Path fields, data descriptors, wrong flags and
// broken directories.
struct RawEntry {
  std::string name;
  std::string data;   // as stored in the archive
  uint64_t size = 0;  // uncompressed size
  uint32_t crc = 0;
  uint16_t method = 0;
  uint16_t flags = 0;
  std::string centralExtra;  // extra fields of the directory record
  bool zip64 = false;        // sizes and offset saturated, values in a ZIP64 field
};

namespace rawzip {

inline void le(std::string& out, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline uint32_t crcOf(const std::string& s) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

inline RawEntry stored(const std::string& name, const std::string& plain) {
  return {name, plain, plain.size(), crcOf(plain), 0, 0, {}, false};
}

inline RawEntry deflated(const std::string& name, const std::string& plain) {
  z_stream zs{};
  if (deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&zs, plain.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  zs.avail_in = static_cast<uInt>(plain.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return {name, out, plain.size(), crcOf(plain), 8, 0, {}, false};
}

// An extra field: id, size, data.
inline std::string field(uint16_t id, const std::string& data) {
  std::string out;
  le(out, id, 2);
  le(out, data.size(), 2);
  return out + data;
}

// The Info-ZIP Unicode Path field for `utf8`, written for the stored name
// whose CRC-32 is `nameCrc`.
inline std::string unicodePath(uint32_t nameCrc, const std::string& utf8) {
  std::string data(1, '\x01');
  le(data, nameCrc, 4);
  return field(0x7075, data + utf8);
}

struct Options {
  bool zip64End = false;  // ZIP64 end record and locator, saturated end record
  std::string comment = "";
  int64_t entryCountDelta = 0;       // added to the counts in the end record
  int64_t directoryOffsetDelta = 0;  // added to the directory offset
  uint16_t disk = 0;
};

inline std::string build(const std::vector<RawEntry>& entries, const Options& opt = {}) {
  std::string out, dir;
  for (const RawEntry& e : entries) {
    const uint64_t offset = out.size();
    const bool descriptor = e.flags & 0x08;
    le(out, 0x04034b50, 4);
    le(out, 20, 2);
    le(out, e.flags, 2);
    le(out, e.method, 2);
    le(out, 0, 4);  // time and date
    le(out, descriptor ? 0 : e.crc, 4);
    le(out, descriptor ? 0 : e.data.size(), 4);
    le(out, descriptor ? 0 : e.size, 4);
    le(out, e.name.size(), 2);
    le(out, 0, 2);
    out += e.name + e.data;
    if (descriptor) {
      le(out, 0x08074b50, 4);
      le(out, e.crc, 4);
      le(out, e.data.size(), 4);
      le(out, e.size, 4);
    }

    std::string extra = e.centralExtra;
    if (e.zip64) {
      std::string wide;
      le(wide, e.size, 8);
      le(wide, e.data.size(), 8);
      le(wide, offset, 8);
      extra = field(0x0001, wide) + extra;
    }
    const uint64_t sat = 0xFFFFFFFF;
    le(dir, 0x02014b50, 4);
    le(dir, 45, 2);
    le(dir, 45, 2);
    le(dir, e.flags, 2);
    le(dir, e.method, 2);
    le(dir, 0, 4);
    le(dir, e.crc, 4);
    le(dir, e.zip64 ? sat : e.data.size(), 4);
    le(dir, e.zip64 ? sat : e.size, 4);
    le(dir, e.name.size(), 2);
    le(dir, extra.size(), 2);
    le(dir, 0, 2);  // comment
    le(dir, 0, 2);  // disk
    le(dir, 0, 2);  // internal attributes
    le(dir, 0, 4);  // external attributes
    le(dir, e.zip64 ? sat : offset, 4);
    dir += e.name + extra;
  }
  const uint64_t dirOffset = out.size() + opt.directoryOffsetDelta;
  const uint64_t count = entries.size() + opt.entryCountDelta;
  out += dir;
  if (opt.zip64End) {
    const uint64_t recordAt = out.size();
    le(out, 0x06064b50, 4);
    le(out, 44, 8);
    le(out, 45, 2);
    le(out, 45, 2);
    le(out, opt.disk, 4);
    le(out, 0, 4);
    le(out, count, 8);
    le(out, count, 8);
    le(out, dir.size(), 8);
    le(out, dirOffset, 8);
    le(out, 0x07064b50, 4);
    le(out, 0, 4);
    le(out, recordAt, 8);
    le(out, 1, 4);
  }
  le(out, 0x06054b50, 4);
  le(out, opt.zip64End ? 0 : opt.disk, 2);
  le(out, 0, 2);
  le(out, opt.zip64End ? 0xFFFF : count, 2);
  le(out, opt.zip64End ? 0xFFFF : count, 2);
  le(out, opt.zip64End ? 0xFFFFFFFF : dir.size(), 4);
  le(out, opt.zip64End ? 0xFFFFFFFF : dirOffset, 4);
  le(out, opt.comment.size(), 2);
  return out + opt.comment;
}

}  // namespace rawzip
