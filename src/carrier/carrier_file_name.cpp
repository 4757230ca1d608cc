/*
 * Builds the local file name of a downloaded carrier profile from the catalog id and the suggested
 * name, with every byte outside a small ASCII set turned into "_".
 */
#include "carrier/profile_checks.h"

namespace {

constexpr size_t kMaxNameBytes = 120;

bool keptByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

}  // namespace

std::string carrierFileName(const std::string& id, const std::string& suggested) {
  std::string name = suggested;
  for (char& c : name)
    if (!keptByte(c)) c = '_';
  // No hidden file, and nothing that reads as a path.
  name.erase(0, name.find_first_not_of("._"));
  // Keeps the tail, so the extension survives: a 150-byte name loses its first 30 bytes.
  if (name.size() > kMaxNameBytes) name.erase(0, name.size() - kMaxNameBytes);
  // Reached when the suggested name was empty or held only dots and underscores, since the erase
  // above then clears it all.
  if (name.empty()) name = "profile.ipcc";
  return id + "_" + name;
}
