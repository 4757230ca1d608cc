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

// text without ipatool's debug lines ("--verbose": they carry the Apple ID
// password, the password token and the DSID as plain JSON fields, so they
// reach neither the log nor a classifier).
std::string withoutDebugLines(const std::string& text);
