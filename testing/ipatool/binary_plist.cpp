/*
 * Serializes a flat string map as a property list, either binary "bplist00" or XML. The binary
 * writer appends objects in order, records each one's byte offset, then ends with the offset table
 * and a 32-byte trailer pointing back to it.
 */
#include "binary_plist.h"

#include <cstdint>
#include <vector>

namespace {

// Writes the low `bytes` bytes of value, most significant first: 0x1234 with 2 bytes gives 0x12
// 0x34.
void appendBigEndian(std::string& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Object header: type nibble with the count, or 0xF and a following int.
void appendHeader(std::string& out, unsigned type, size_t count) {
  // A 3-character string gets the single byte 0x53; 20 characters give 0x5F 0x11 0x00 0x14.
  if (count < 15) {
    out += static_cast<char>((type << 4) | count);
  } else {
    out += static_cast<char>((type << 4) | 0xF);
    out += static_cast<char>(0x11);  // 2-byte int
    appendBigEndian(out, count, 2);
  }
}

std::string escapeXml(const std::string& s) {
  std::string out;
  for (char c : s) {
    // Only &, < and > are replaced, which is enough for element text.
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

}  // namespace

std::string binaryPlist(const std::map<std::string, std::string>& dict) {
  // Object 0 is the dictionary, then the keys, then the values.
  const size_t n = dict.size();
  std::string out = "bplist00";
  std::vector<uint64_t> offsets;
  offsets.push_back(out.size());
  appendHeader(out, 0xD, n);
  // References are one byte each, matching the trailer's ref size. Keys are objects 1..n and
  // values n+1..2n, paired by position because both loops walk the map in the same key order.
  for (size_t i = 0; i < n; ++i) out += static_cast<char>(1 + i);
  for (size_t i = 0; i < n; ++i) out += static_cast<char>(1 + n + i);
  for (const auto& [key, value] : dict) {
    offsets.push_back(out.size());
    appendHeader(out, 0x5, key.size());
    out += key;
  }
  for (const auto& [key, value] : dict) {
    offsets.push_back(out.size());
    appendHeader(out, 0x5, value.size());
    out += value;
  }
  const uint64_t tableOffset = out.size();
  for (uint64_t off : offsets) appendBigEndian(out, off, 2);
  // Six zero bytes, then the two sizes, the object count, top object 0 (the dictionary) and the
  // offset table's position.
  out.append(6, '\0');
  out += static_cast<char>(2);  // offset int size
  out += static_cast<char>(1);  // object ref size
  appendBigEndian(out, offsets.size(), 8);
  appendBigEndian(out, 0, 8);
  appendBigEndian(out, tableOffset, 8);
  return out;
}

std::string xmlPlist(const std::map<std::string, std::string>& dict) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n";
  for (const auto& [key, value] : dict)
    out += "\t<key>" + escapeXml(key) + "</key>\n\t<string>" + escapeXml(value) + "</string>\n";
  out += "</dict>\n</plist>\n";
  return out;
}
