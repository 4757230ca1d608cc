/*
 * Builds a ZIP archive of stored (uncompressed) entries by hand. Each entry's local header and
 * data go into out, while its central directory record, holding that entry's offset, is collected
 * separately. The central records are appended after all the data, followed by the end record with
 * the count, size and offset. Fixed timestamps and no randomness give identical bytes for
 * identical inputs. buildIpcc places two copies of the same plist under the bundle's Payload
 * directory.
 */
#include "ipcc_archive.h"

#include <cstdint>
#include <vector>

namespace refsvc {

namespace {

uint32_t crc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    // Reflected bitwise CRC-32 with an all-ones start value and a final inversion. The mask 0u -
    // (crc & 1u) is all ones only when the low bit is set, so the polynomial is XORed in without a
    // branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void put16(std::string& out, uint32_t v) {
  // ZIP fields are little-endian. For example, put16(0x1234) appends 0x34 then 0x12.
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

struct Entry {
  std::string name;
  std::string data;
};

// Fixed DOS date/time (2024-01-01 00:00) keeps the bytes reproducible.
constexpr uint32_t kDosTime = 0;
constexpr uint32_t kDosDate = ((2024 - 1980) << 9) | (1 << 5) | 1;

std::string zipStored(const std::vector<Entry>& entries) {
  std::string out, central;
  for (const auto& e : entries) {
    // The offset is captured before the header is written, so the central record points at the
    // header's first byte.
    uint32_t offset = static_cast<uint32_t>(out.size());
    uint32_t crc = crc32(e.data);
    uint32_t size = static_cast<uint32_t>(e.data.size());
    put32(out, 0x04034b50);
    // Version needed 10, no flags, and compression method 0 (stored). Because the data is stored,
    // the compressed and uncompressed sizes below are both the data length.
    put16(out, 10);
    put16(out, 0);
    put16(out, 0);
    put16(out, kDosTime);
    put16(out, kDosDate);
    put32(out, crc);
    put32(out, size);
    put32(out, size);
    put16(out, static_cast<uint32_t>(e.name.size()));
    // No extra field, so the name is followed directly by the data.
    put16(out, 0);
    out += e.name;
    out += e.data;

    put32(central, 0x02014b50);
    // Version made by 20 and version needed 10. After the sizes come zero lengths for the name's
    // extra field and the comment, disk 0, and zero internal and external attributes.
    put16(central, 20);
    put16(central, 10);
    put16(central, 0);
    put16(central, 0);
    put16(central, kDosTime);
    put16(central, kDosDate);
    put32(central, crc);
    put32(central, size);
    put32(central, size);
    put16(central, static_cast<uint32_t>(e.name.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, 0);
    put32(central, offset);
    central += e.name;
  }
  // The central directory begins right after the last entry's data. The end record needs this
  // offset.
  uint32_t centralOffset = static_cast<uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  // Entries on this disk and in total are equal because the archive is a single disk.
  put16(out, static_cast<uint32_t>(entries.size()));
  put16(out, static_cast<uint32_t>(entries.size()));
  put32(out, static_cast<uint32_t>(central.size()));
  put32(out, centralOffset);
  put16(out, 0);
  return out;
}

}  // namespace

std::string buildIpcc(const std::string& bundle, const std::string& build) {
  std::string plist =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<plist version=\"1.0\"><dict>\n"
      "<key>CFBundleIdentifier</key><string>" +
      bundle + "</string>\n<key>CFBundleVersion</key><string>" + build +
      "</string>\n</dict></plist>\n";
  std::string dir = "Payload/" + bundle + ".bundle/";
  // Both entries share one plist that holds the bundle identifier and the build version.
  return zipStored({{dir + "Info.plist", plist}, {dir + "carrier.plist", plist}});
}

}  // namespace refsvc
