#pragma once

#include <string_view>

#include "platform/json.h"

// Decodes a binary property list ("bplist00") into JSON: dictionaries,
// arrays, strings (ASCII and UTF-16), booleans and null. Every other type
// decodes to null. Malformed or truncated data never reads outside the
// buffer: the affected object decodes to null. Data shorter than 40 bytes,
// without the "bplist00" header or with an inconsistent trailer gives null,
// and so does a list whose decoded form would grow beyond a fixed budget
// (shared references can otherwise multiply a small file without bound).
JSON decodeBinaryPlist(std::string_view data);
