/*
 * Decides whether an error text may reach the user: only a text holding a Russian letter passes,
 * and anything else gives the caller's fallback.
 */
#include "model/user_facing.h"

#include "platform/trim_space.h"

bool hasCyrillic(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    const auto a = static_cast<unsigned char>(text[i]);
    const auto b = static_cast<unsigned char>(text[i + 1]);
    // D0 90–BF and D1 80–8F cover А to я, and D0 81 and D1 91 are Ё and ё.
    if (a == 0xD0 && ((b >= 0x90 && b <= 0xBF) || b == 0x81)) return true;
    if (a == 0xD1 && ((b >= 0x80 && b <= 0x8F) || b == 0x91)) return true;
  }
  return false;
}

std::string userFacing(const std::string& text, const std::string& fallback) {
  std::string trimmed = trimSpace(text);
  return hasCyrillic(trimmed) ? trimmed : fallback;
}
