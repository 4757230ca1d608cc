#pragma once

#include <string>

// The value of a variable of the application's own environment; "" when it
// is not set.
std::string envVar(const std::string& name);
