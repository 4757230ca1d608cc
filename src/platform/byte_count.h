#pragma once

#include <cstdint>
#include <string>

#include "platform/json.h"

// A byte count as Russian text: "0 байт", "999 байт", "1.5 КБ", "250 МБ",
// "1.2 ГБ" (decimal units, one decimal below 100, a point as separator).
std::string formatByteCount(uint64_t bytes);

// A JSON number as an unsigned count: a negative or non-number value gives
// 0, a fraction is cut.
uint64_t asU64(const JSON& value);
