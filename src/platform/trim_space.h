#pragma once

#include <string>

// The text without leading and trailing white space (space, tab, line feed,
// vertical tab, form feed, carriage return).
std::string trimSpace(const std::string& text);
