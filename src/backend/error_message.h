#pragma once

#include <cstddef>
#include <string>

#include "platform/json.h"

// The error text of a reply body: its "detail" string, or else every string
// (and every string inside an array) of its members in key order, joined by
// single spaces. "" for anything that is not an object.
std::string errorMessage(const JSON& body);

// text cut to at most limit bytes without splitting a UTF-8 character.
std::string utf8Prefix(const std::string& text, size_t limit);
