#pragma once

#include <string>

#include "platform/json.h"

// Readers of a request's positional arguments.
JSON argAt(const JSON& args, size_t i);
std::string jsonString(const JSON& value);
std::string argString(const JSON& args, size_t i);
int argInt(const JSON& args, size_t i);
