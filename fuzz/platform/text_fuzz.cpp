// libFuzzer target: UTF-8 cleaning and the tool-output line splitter on
// arbitrary bytes fed in arbitrary chunks. Built and run by
// scripts/run-fuzz; the test suite replays its kept corpus.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/line_splitter.h"
#include "platform/utf8_clean.h"

namespace {

bool wellFormedUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string clean = utf8Clean(bytes);
  if (clean.size() > bytes.size() || !wellFormedUtf8(clean)) std::abort();
  if (utf8Clean(clean) != clean) std::abort();  // cleaning is idempotent

  // The first byte picks the chunk size, so the same text is also split at
  // every kind of boundary.
  const size_t chunk = size ? (data[0] % 17) + 1 : 1;
  LineSplitter splitter;
  std::string out;
  for (size_t at = 0; at < bytes.size(); at += chunk) out += splitter.feed(bytes.substr(at, chunk));
  if (!out.empty() && out.back() != '\n') std::abort();  // only whole lines come out
  return 0;
}
