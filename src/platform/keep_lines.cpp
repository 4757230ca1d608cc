/*
 * Splits text on line feeds and rebuilds only the kept lines; "a\nb" with every line kept gives
 * "a\nb\n".
 */
#include "platform/keep_lines.h"

std::string keepLines(std::string_view text, const std::function<bool(std::string_view)>& keep) {
  std::string kept;
  size_t start = 0;
  // Text that already ends in "\n" gives no extra empty line, because the loop stops when start
  // reaches the size.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (keep(line)) kept.append(line).push_back('\n');
    start = end + 1;
  }
  return kept;
}
