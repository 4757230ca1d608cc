#pragma once

#include <cstddef>
#include <string>

// Standard alphabet with "=" padding, no line breaks.
std::string base64Encode(const void* data, size_t size);
