/*
 * Rejects an empty id or one over 40 characters, then scans each character.
 */
#include "backend/cabinet_id.h"

bool isCabinetId(const std::string& id) {
  if (id.empty() || id.size() > 40) return false;
  for (const char c : id) {
    const bool ok =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
    if (!ok) return false;
  }
  return true;
}
