#pragma once

#include <string>
#include <string_view>

#include "platform/json.h"

// Reads the five bundle keys of an XML property list without building a
// tree: each "<key>NAME</key>" is followed by its first "<string>" value
// when that starts within 400 bytes of the key. Always yields an object;
// keys that are missing or hold another kind of value are left out.
JSON readXmlPlistKeys(std::string_view text);

// Decodes the five predefined XML entities, each reference once.
std::string decodeXmlEntities(std::string_view text);
