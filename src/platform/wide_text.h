#pragma once

#include <string>

// One code point per wchar_t (32 bits here).
static_assert(sizeof(wchar_t) == 4);

// Lenient decoding: continuation bytes are not checked and overlong forms
// pass; a byte that cannot start a sequence, or a lead without enough bytes
// after it, becomes U+FFFD and consumes only itself.
std::wstring u8w(const std::string& text);

// Encodes every value by its size alone, without checks for surrogates or
// values past U+10FFFF.
std::string w8(const std::wstring& wide);
