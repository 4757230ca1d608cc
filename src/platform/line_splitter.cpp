#include "platform/line_splitter.h"

#include <algorithm>

namespace {

constexpr std::string_view kProgressPrefix = "PROGRESS:";

// Drops the beginning of an unterminated tail beyond kPendingLimit bytes,
// starting the kept part at a character boundary.
void keepRecentTail(std::string& pending) {
  if (pending.size() <= LineSplitter::kPendingLimit) return;
  size_t cut = pending.size() - LineSplitter::kPendingLimit;
  while (cut < pending.size() && (static_cast<unsigned char>(pending[cut]) & 0xC0) == 0x80) ++cut;
  pending.erase(0, cut);
}

// "PROGRESS:" followed by one to three ASCII digits and nothing else becomes
// the progress text, the value capped at 100.
std::string rewriteProgress(std::string line) {
  if (line.size() <= kProgressPrefix.size() || line.size() > kProgressPrefix.size() + 3 ||
      line.compare(0, kProgressPrefix.size(), kProgressPrefix) != 0) {
    return line;
  }
  int value = 0;
  for (size_t i = kProgressPrefix.size(); i < line.size(); ++i) {
    if (line[i] < '0' || line[i] > '9') return line;
    value = value * 10 + (line[i] - '0');
  }
  return "Загрузка IPA: " + std::to_string(std::min(value, 100)) + "%";
}

}  // namespace

std::string LineSplitter::feed(std::string_view chunk) {
  // The tail held no "\n" before this chunk, so only the chunk is searched:
  // a tool that redraws one line with "\r" is not rescanned on every chunk.
  const size_t searchFrom = pending.size();
  pending.append(chunk);
  std::string result;
  size_t start = 0;
  for (size_t nl = pending.find('\n', searchFrom); nl != std::string::npos;
       nl = pending.find('\n', start)) {
    size_t end = nl;
    if (end > start && pending[end - 1] == '\r') --end;
    std::string line = rewriteProgress(pending.substr(start, end - start));
    start = nl + 1;
    if (line.empty() || line == last) continue;
    last = line;
    result += line;
    result += '\n';
  }
  pending.erase(0, start);
  keepRecentTail(pending);
  return result;
}
