#include <string>

#include "devices/ipa_reader.h"

namespace {

// UTF-8 to code points, leniently: a byte that does not start a complete
// sequence becomes U+FFFD on its own.
std::u32string decodeUtf8(const std::string& text) {
  std::u32string out;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    char32_t cp = 0;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1, cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, cp = b & 0x07;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    if (extra > 0 && n - i - 1 < extra) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    for (size_t k = 1; k <= extra; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(cp);
    i += 1 + extra;
  }
  return out;
}

// Case-folds Latin and Cyrillic capitals and drops combining marks, so
// names compare the way a reader would.
std::u32string normaliseName(const std::string& name) {
  std::u32string out;
  for (char32_t c : decodeUtf8(name)) {
    if (c >= 0x0300 && c <= 0x036F) continue;
    if ((c >= U'A' && c <= U'Z') || (c >= 0x0410 && c <= 0x042F) ||
        (c >= 0x00C0 && c <= 0x00DE && c != 0x00D7))
      c += 32;
    else if (c >= 0x0400 && c <= 0x040F)
      c += 80;
    out.push_back(c);
  }
  return out;
}

}  // namespace

bool ipaDisguised(const IpaInfo& info, const std::string& expectedName) {
  const std::u32string actual = normaliseName(info.displayName);
  const std::u32string expected = normaliseName(expectedName);
  if (actual.empty() || expected.empty()) return false;
  if (expected.find(actual) != std::u32string::npos) return false;
  if (actual.find(expected) != std::u32string::npos) return false;
  return true;
}
