#pragma once

#include <string>
#include <vector>

#include "platform/json.h"

// Readers of ipatool's "--format json" output: one JSON object per line.

// Every line that parses as a JSON object, in order; other lines are skipped.
std::vector<JSON> jsonLines(const std::string& text);

// The first object with an "email" string containing "@"; null when none.
JSON savedAccount(const std::string& text);

// The string value of a JSON string; "" for any other type.
std::string jstr(const JSON& value);
