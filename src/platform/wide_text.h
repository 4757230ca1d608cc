#pragma once

#include <cstdint>
#include <string>

// One code point per wchar_t (32 bits here).
static_assert(sizeof(wchar_t) == 4);

// Lenient decoding: continuation bytes are not checked and overlong forms
// pass; a byte that cannot start a sequence, or a lead without enough bytes
// after it, becomes U+FFFD and consumes only itself.
std::wstring u8w(const std::string& text);

// Appends the UTF-8 form of one value, chosen by its size alone: no checks
// for surrogates or values past U+10FFFF (the lead byte keeps only the three
// bits of a four-byte form).
void appendUtf8(std::string& out, uint32_t cp);

// Encodes every value with appendUtf8.
std::string w8(const std::wstring& wide);
