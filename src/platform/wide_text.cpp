/*
 * Converts between UTF-8 strings and wide strings holding one code point per element. Decoding
 * takes the length from the lead byte's high bits and folds in six bits from each following byte.
 * Encoding picks a one- to four-byte form from the value's size.
 */
#include "platform/wide_text.h"

#include <cstdint>

std::wstring u8w(const std::string& text) {
  std::wstring out;
  // A wide string never has more elements than the input has bytes.
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t i = 0;
  while (i < size) {
    const unsigned char lead = bytes[i];
    size_t more = 0;
    uint32_t cp = 0;
    // Each mask keeps the lead's payload bits: 0xC3 is 110 00011, so a two-byte form starts with
    // cp = 3.
    if (lead < 0x80) {
      cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      more = 1;
      cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      more = 2;
      cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      more = 3;
      cp = lead & 0x07;
    } else {
      more = SIZE_MAX;  // stray continuation byte or 11111xxx
    }
    // size - i - 1 counts the bytes after the lead, so a lead too near the end never reads past
    // the string.
    if (more == SIZE_MAX || more > size - i - 1) {
      out.push_back(L'\xFFFD');
      ++i;
      continue;
    }
    // For C3 A9, cp = (3 << 6) | 0x29 = 0xE9.
    for (size_t k = 1; k <= more; ++k) cp = (cp << 6) | (bytes[i + k] & 0x3F);
    out.push_back(static_cast<wchar_t>(cp));
    i += more + 1;
  }
  return out;
}

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // For 0xE9: 0xC0 | 3 gives 0xC3, then 0x80 | 0x29 gives 0xA9.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | ((cp >> 18) & 0x07)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string w8(const std::wstring& wide) {
  std::string out;
  // Reserves one byte per element; larger values grow the string as they are appended.
  out.reserve(wide.size());
  for (const wchar_t ch : wide) appendUtf8(out, static_cast<uint32_t>(ch));
  return out;
}
