#pragma once

#include <mutex>
#include <set>
#include <string>

#include "platform/json.h"

// The paid operations whose reservation is not settled yet, kept in the data
// folder ("pending-settlements.json") so that money held by a reservation
// is confirmed or refunded even when the application is killed, the
// network drops or the server fails at the wrong moment. Each entry is an
// object keyed by "operation_id" with "stage" ("reserving", "reserved",
// "installing", "installed", "refunding"), "app_key", "app_name",
// "bundle_id", "device_udid", "amount" (number or null) and "reason".
// A paid fetch from the cabinet waits here too, between its grant and its
// delivered file: "kind" "ipa_fetch" with "ipa_id", "grant" and "amount".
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

  // An operation this process is still carrying out (a fetch runs beside
  // the worker): a settlement pass leaves it alone until it is released.
  void hold(const std::string& operationId);
  void release(const std::string& operationId);
  // The entries nobody in this process is carrying out, oldest first.
  JSON leftovers() const;

 private:
  JSON load() const;
  void save(const JSON& entries);

  std::string path_;
  mutable std::mutex mutex_;
  std::set<std::string> held_;
};
