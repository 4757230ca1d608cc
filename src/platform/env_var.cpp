/*
 * Reads one variable from the process environment; unset gives "".
 */
#include "platform/env_var.h"

#include <cstdlib>

std::string envVar(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::string(value) : std::string();
}
