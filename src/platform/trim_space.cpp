/*
 * Trims white space from both ends of a string by moving two indices inward.
 */
#include "platform/trim_space.h"

std::string trimSpace(const std::string& text) {
  // Tab through carriage return are the bytes 9 to 13.
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  size_t b = 0, e = text.size();
  while (b < e && space(text[b])) ++b;
  while (e > b && space(text[e - 1])) --e;
  return text.substr(b, e - b);
}
