#pragma once

#include <string>
#include <string_view>

// Copies only well-formed UTF-8 sequences: stray bytes and bad lead bytes are
// dropped one at a time, and an incomplete sequence at the end ends the text.
// Encoded surrogates (after 0xED) pass unchecked.
std::string utf8Clean(std::string_view text);
