/*
 * Turns reply bodies into readable error text and shortens text without breaking a UTF-8
 * character.
 */
#include "backend/error_message.h"

std::string errorMessage(const JSON& body) {
  if (!body.is_object()) return "";
  if (auto it = body.find("detail"); it != body.end() && it->is_string())
    return it->get<std::string>();
  std::string text;
  auto append = [&text](const JSON& piece) {
    if (!text.empty()) text += ' ';
    text += piece.get<std::string>();
  };
  for (const auto& [key, value] : body.items()) {
    if (value.is_string()) {
      append(value);
    } else if (value.is_array()) {
      for (const JSON& element : value)
        if (element.is_string()) append(element);
    }
  }
  return text;
}

std::string utf8Prefix(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  // Walks back from the cut point until the byte at p is not a continuation byte, so the prefix
  // ends right before a character start; e.g. limit 3 on "ab", a two-byte character and "x" gives
  // "ab", and "" comes back only when every byte from 1 to limit is a continuation.
  for (size_t p = limit; p >= 1; --p)
    if ((static_cast<unsigned char>(text[p]) & 0xC0) != 0x80) return text.substr(0, p);
  return "";
}
