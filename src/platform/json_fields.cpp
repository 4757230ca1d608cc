/*
 * Typed member lookups check that the value is an object and that the member has the right type
 * before get, so a mismatch gives the default instead of throwing.
 */
#include "platform/json_fields.h"

std::string stringAt(const JSON& obj, const char* key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool boolAt(const JSON& obj, const char* key) {
  if (!obj.is_object()) return false;
  auto it = obj.find(key);
  return it != obj.end() && it->is_boolean() && it->get<bool>();
}
