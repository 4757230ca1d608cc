#pragma once

#include <string>

// True when the text holds a Russian letter in UTF-8.
bool hasCyrillic(const std::string& text);

// The trimmed text when it is Russian, otherwise the fallback: a caught
// error's text reaches the user only when it was written for him.
std::string userFacing(const std::string& text, const std::string& fallback);
