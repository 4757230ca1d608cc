/*
 * Picks the App Store ids and bundle ids the catalog screen works with. Ids are kept only when
 * they are short decimal strings, and each list keeps first-seen order without duplicates. An
 * entry's candidate bundles come from its own list, from a bundle remembered for its key, and from
 * what the lookup found for its ids.
 */
#include "catalog/catalog_entries.h"

#include <algorithm>

#include "platform/json_fields.h"

namespace {

void addOnce(std::vector<std::string>& list, const std::string& item) {
  // Empty strings are dropped; the linear search keeps the first occurrence in its place.
  if (!item.empty() && std::find(list.begin(), list.end(), item) == list.end())
    list.push_back(item);
}

// The strings of an entry's array member; other values are skipped.
std::vector<std::string> stringsAt(const JSON& entry, const char* key) {
  std::vector<std::string> out;
  if (!entry.is_object()) return out;
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_array()) return out;
  for (const JSON& v : *it)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

}  // namespace

bool usableAppStoreId(const std::string& id) {
  // Longer than 12 digits is refused outright, before any character is looked at.
  if (id.empty() || id.size() > 12) return false;
  return std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string> usableIdsOf(const JSON& entries) {
  std::vector<std::string> ids;
  if (!entries.is_array()) return ids;
  for (const JSON& entry : entries)
    for (const std::string& id : stringsAt(entry, "ids"))
      if (usableAppStoreId(id)) addOnce(ids, id);
  return ids;
}

std::vector<std::string> candidateBundles(const JSON& entry, const JSON& remembered,
                                          const std::map<std::string, std::string>& looked) {
  std::vector<std::string> bundles;
  for (const std::string& bundle : stringsAt(entry, "bundles")) addOnce(bundles, bundle);
  // The remembered map is keyed by the entry's "key"; when nothing is remembered, the empty result
  // is dropped by addOnce.
  addOnce(bundles, stringAt(remembered, stringAt(entry, "key").c_str()));
  for (const std::string& id : stringsAt(entry, "ids")) {
    // Only usable ids can appear in the lookup results, so the rest are skipped.
    if (!usableAppStoreId(id)) continue;
    if (auto it = looked.find(id); it != looked.end()) addOnce(bundles, it->second);
  }
  return bundles;
}
