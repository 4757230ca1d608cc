/*
 * Cleans captured terminal output: CSI escape sequences are dropped, line endings become "\n", and
 * "\@" becomes "@". csiLength recognises one sequence. sanitizeTerminalOutput copies runs of plain
 * bytes in bulk and treats the special bytes one at a time.
 */
#include "model/terminal_output.h"

namespace {

// Length of a complete CSI sequence starting at the ESC at pos, or 0.
size_t csiLength(const std::string& text, size_t pos) {
  // A sequence is parameter bytes 0x30–0x3F, then intermediate bytes 0x20–0x2F, then one final
  // byte 0x40–0x7E; "\x1B[1;31m" gives 7. A sequence cut off at the end of the text, or with
  // another final byte, gives 0, and then the ESC is kept.
  size_t i = pos + 1;
  if (i >= text.size() || text[i] != '[') return 0;
  ++i;
  while (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x30 &&
         static_cast<unsigned char>(text[i]) <= 0x3F)
    ++i;
  while (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x20 &&
         static_cast<unsigned char>(text[i]) <= 0x2F)
    ++i;
  if (i >= text.size()) return 0;
  const auto final = static_cast<unsigned char>(text[i]);
  if (final < 0x40 || final > 0x7E) return 0;
  return i + 1 - pos;
}

}  // namespace

std::string sanitizeTerminalOutput(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Plain bytes are copied a run at a time.
    size_t end = i;
    while (end < text.size() && text[end] != '\r' && text[end] != '\\' && text[end] != '\x1B')
      ++end;
    if (end != i) {
      out.append(text, i, end - i);
      // Minus one because the loop's ++i then lands on end, the first special byte.
      i = end - 1;
      continue;
    }
    const char c = text[i];
    if (c == '\r') {
      // The \r of a \r\n is dropped and the next run copies the \n, so "a\r\nb" and "a\rb" both
      // give "a\nb".
      if (i + 1 < text.size() && text[i + 1] == '\n') continue;
      out += '\n';
    } else if (c == '\\' && i + 1 < text.size() && text[i + 1] == '@') {
      out += '@';
      ++i;
    } else if (c == '\x1B') {
      if (const size_t len = csiLength(text, i)) {
        i += len - 1;
      } else {
        out += c;
      }
    } else {
      out += c;
    }
  }
  return out;
}
