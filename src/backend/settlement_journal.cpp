#include "backend/settlement_journal.h"

#include <cstdio>

#include "errors/app_error.h"
#include "platform/durable_file.h"
#include "platform/files.h"
#include "platform/json_fields.h"

SettlementJournal::SettlementJournal(const std::string& dataDir)
    : path_(dataDir + "/pending-settlements.json") {}

JSON SettlementJournal::load() const {
  if (!fileExists(path_)) return JSON::array();
  const JSON doc = JSON::parse(readText(path_), nullptr, false);
  if (doc.is_object() && doc.contains("entries") && doc["entries"].is_array())
    return doc["entries"];
  // Never overwrite what cannot be read: it may still name money held on
  // the server. Kept aside for support, a fresh journal starts.
  std::rename(path_.c_str(), (path_ + ".unreadable").c_str());
  return JSON::array();
}

void SettlementJournal::save(const JSON& entries) {
  if (entries.empty()) {
    removeFile(path_);
    return;
  }
  if (!writeFileDurably(path_, JSON{{"version", 1}, {"entries", entries}}.dump(2), 0600))
    throw AppError("Не удалось сохранить данные об оплате. Проверьте свободное место на диске.",
                   "error");
}

void SettlementJournal::record(const JSON& entry) {
  const std::string id = stringAt(entry, "operation_id");
  if (id.empty()) return;
  std::lock_guard lock(mutex_);
  JSON entries = load();
  for (JSON& e : entries)
    if (stringAt(e, "operation_id") == id) {
      for (const auto& [key, value] : entry.items()) e[key] = value;
      save(entries);
      return;
    }
  entries.push_back(entry);
  save(entries);
}

void SettlementJournal::remove(const std::string& operationId) {
  std::lock_guard lock(mutex_);
  JSON entries = load();
  JSON kept = JSON::array();
  for (const JSON& e : entries)
    if (stringAt(e, "operation_id") != operationId) kept.push_back(e);
  if (kept.size() != entries.size()) save(kept);
}

JSON SettlementJournal::entries() const {
  std::lock_guard lock(mutex_);
  return load();
}

void SettlementJournal::hold(const std::string& operationId) {
  std::lock_guard lock(mutex_);
  held_.insert(operationId);
}

void SettlementJournal::release(const std::string& operationId) {
  std::lock_guard lock(mutex_);
  held_.erase(operationId);
}

JSON SettlementJournal::leftovers() const {
  std::lock_guard lock(mutex_);
  JSON out = JSON::array();
  for (const JSON& e : load())
    if (!held_.contains(stringAt(e, "operation_id"))) out.push_back(e);
  return out;
}
