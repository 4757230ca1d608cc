#pragma once

#include <string>

// Apple's "CustomerMessage" text from tool output, trimmed of spaces; empty
// when there is none. Never throws.
std::string customerMessage(const std::string& text);

// Cuts a trailing "metadata={" dump and appends Apple's customer message in
// parentheses when the dump carried one. Never throws.
std::string collapseMetadata(const std::string& text);
