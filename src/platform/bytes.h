#pragma once

#include <cstdint>
#include <vector>

// A block of raw bytes.
using Bytes = std::vector<uint8_t>;
