#pragma once

#include <functional>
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
// A paid fetch from the cabinet waits here too, from before its start
// call until its file is delivered: "kind" "ipa_fetch" with "ipa_id",
// "request_key" (sent with the start, so that the charge can be found
// again when its answer is lost), "grant" once known, "partial" and
// "amount"; so does a cancelled save whose cancel was not answered: "kind"
// "ipa_save" with "upload_id". Every entry names the "account" it was
// made with ("" when the service named none).
// Every change is on disk before the call returns; safe from any thread.
// A read that fails (too many open files, an I/O error) throws and leaves
// the file alone; only content that was read whole and is no journal is
// set aside, each time under a new name.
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

  // The service answered this entry in this run without settling it: it
  // waits for the retry timer, not for the next answered call.
  void markAnswered(const std::string& operationId);
  bool answered(const std::string& operationId) const;

 private:
  JSON load() const;
  void save(const JSON& entries);
  // Every write goes through here: the entries are read, edited and, when
  // edit answers true, written back, all under the one lock.
  void change(const std::function<bool(JSON&)>& edit);

  std::string path_;
  mutable std::mutex mutex_;
  std::set<std::string> held_;
  std::set<std::string> answered_;
};
