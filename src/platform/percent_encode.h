#pragma once

#include <string>

// Every byte except ASCII letters, digits and "-", ".", "_", "~" as "%XX"
// with upper-case hex digits; fit for a query value.
std::string percentEncode(const std::string& text);
