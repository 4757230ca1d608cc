#pragma once

#include <mutex>
#include <string>

#include "platform/json.h"

// The paid installs whose reservation is not settled yet, kept in the data
// folder ("pending-settlements.json") so that money held by a reservation
// is confirmed or refunded even when the application is killed, the
// network drops or the server fails at the wrong moment. Each entry is an
// object keyed by "operation_id" with "stage" ("reserving", "reserved",
// "installing", "installed", "refunding"), "app_key", "app_name",
// "bundle_id", "device_udid", "amount" (number or null) and "reason".
// Every change is on disk before the call returns; safe from any thread.
class SettlementJournal {
 public:
  explicit SettlementJournal(const std::string& dataDir);

  const std::string& path() const { return path_; }

  // Adds the entry, or merges its fields into the entry with the same
  // "operation_id". Throws AppError when it cannot be written durably: the
  // caller must not go on with the paid step then.
  void record(const JSON& entry);
  // Drops the entry (the server has settled it); a missing one is fine.
  void remove(const std::string& operationId);
  // All entries, oldest first.
  JSON entries() const;
  bool empty() const { return entries().empty(); }

 private:
  JSON load() const;
  void save(const JSON& entries);

  std::string path_;
  mutable std::mutex mutex_;
};
