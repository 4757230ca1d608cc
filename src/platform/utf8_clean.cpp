/*
 * Filters a byte string down to well-formed UTF-8, one sequence at a time. ASCII is copied as is.
 * For other bytes, the lead byte's range gives the sequence length, and the whole sequence is
 * checked before it is appended.
 */
#include "platform/utf8_clean.h"

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the sequence a lead byte starts, or 0 when it cannot lead one.
size_t sequenceLength(unsigned char lead) {
  // 0xC0 and 0xC1 could only start overlong two-byte forms, and leads from 0xF5 up lie past
  // U+10FFFF, so all of these get 0.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Every byte after the lead must be a continuation byte before the second-byte range checks apply.
bool wellFormed(const unsigned char* seq, size_t length) {
  for (size_t i = 1; i < length; ++i) {
    if (!isContinuation(seq[i])) return false;
  }
  // Overlong three- and four-byte forms and code points past U+10FFFF.
  if (seq[0] == 0xE0 && seq[1] < 0xA0) return false;
  if (seq[0] == 0xF0 && seq[1] < 0x90) return false;
  if (seq[0] == 0xF4 && seq[1] > 0x8F) return false;
  return true;
}

}  // namespace

std::string utf8Clean(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t i = 0;
  while (i < size) {
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    const size_t length = sequenceLength(lead);
    if (length == 0) {
      ++i;
      continue;
    }
    // With the bytes E2 41 left, the length 3 exceeds the 2 remaining bytes, so both are dropped
    // and the scan ends.
    if (length > size - i) break;
    if (wellFormed(bytes + i, length)) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      // A bad sequence skips only its lead. The next byte is examined afresh, and a continuation
      // byte then falls out at the length-0 check.
      ++i;
    }
  }
  return out;
}
