/*
 * A bracket count runs before the parser, so text nested too deeply is discarded without being
 * parsed.
 */
#include "platform/json_parse.h"

bool jsonNestsDeeperThan(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // A backslash skips the next character, so an escaped quote does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

JSON parseJson(std::string_view text) {
  if (jsonNestsDeeperThan(text, kJsonDepthLimit)) return JSON(JSON::value_t::discarded);
  try {
    return JSON::parse(text, nullptr, /*allow_exceptions=*/false);
  } catch (...) {
    // Parsing without exceptions can still run out of memory.
    return JSON(JSON::value_t::discarded);
  }
}
