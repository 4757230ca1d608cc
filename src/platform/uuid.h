#pragma once

#include <string>

// A random (version 4) UUID, lower case, 8-4-4-4-12 hex digits.
std::string newUuid();
