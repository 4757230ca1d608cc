#pragma once

#include <string>

#include "platform/json.h"

// Readers of one member of a JSON object. A missing member, a member of
// another type, or a value that is not an object count as absent.

// The member's text when it is a string; "" otherwise.
std::string stringAt(const JSON& obj, const char* key);
// True only for a member that is the boolean true.
bool boolAt(const JSON& obj, const char* key);
