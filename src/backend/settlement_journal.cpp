/*
 * Keeps the pending-settlement entries in one JSON file in the data folder. Every change reads and
 * rewrites the whole file. change() loads the entries, lets a callback edit them and saves only
 * when the callback reports a change, all under mutex_. A missing file reads as no entries, and
 * saving an empty list deletes the file. held_ and answered_ live only in memory: leftovers()
 * hides held operations from a settlement pass.
 */
#include "backend/settlement_journal.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "errors/app_error.h"
#include "platform/durable_file.h"
#include "platform/files.h"
#include "platform/json_fields.h"

SettlementJournal::SettlementJournal(const std::string& dataDir)
    : path_(dataDir + "/pending-settlements.json") {}

namespace {

const char* const kUnreadableNow =
    "Не удалось прочитать данные об оплате. Перезапустите Zezaduv58; если не поможет, проверьте "
    "права на папку данных.";

// The whole file; nullopt when it does not exist. A failure to read (too
// many open files, an I/O error) throws: it says nothing about the content,
// which stays where it is.
std::optional<std::string> readJournal(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is the normal empty journal, not a failure.
    if (errno == ENOENT) return std::nullopt;
    AppError e(kUnreadableNow, "error");
    e.detail = path + ": " + std::strerror(errno);
    throw e;
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal is retried. Any other error saves errno before close() can
    // change it, for the detail message.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      AppError e(kUnreadableNow, "error");
      e.detail = path + ": " + std::strerror(error);
      throw e;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

// Moves a journal whose content cannot be parsed to a name of its own,
// never over an earlier one: each may still name money held on the server.
void setAside(const std::string& path) {
  for (int n = 1; n < 1000; ++n) {
    // Names go ".unreadable", ".unreadable-2" up to ".unreadable-999". The no-replace rename fails
    // with EEXIST on a used name, and the next name is tried.
    const std::string aside = path + ".unreadable" + (n == 1 ? "" : "-" + std::to_string(n));
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return;
    // Any other rename error, or all 999 names being used, throws and leaves the journal where it
    // was.
    if (errno != EEXIST) break;
  }
  throw AppError(kUnreadableNow, "error");
}

}  // namespace

JSON SettlementJournal::load() const {
  const std::optional<std::string> text = readJournal(path_);
  if (!text) return JSON::array();
  // This parse does not throw; text that is not JSON fails the shape check below, just like a
  // wrong shape.
  const JSON doc = JSON::parse(*text, nullptr, false);
  if (doc.is_object() && doc.contains("entries") && doc["entries"].is_array())
    return doc["entries"];
  // Read whole and still not a journal: kept aside for support, a fresh
  // journal starts.
  setAside(path_);
  return JSON::array();
}

void SettlementJournal::save(const JSON& entries) {
  // An empty list removes the file, which load() then reads back as an empty array.
  if (entries.empty()) {
    removeFile(path_);
    return;
  }
  // Mode 0600 limits the file to its owner. Any write failure throws, so record() callers can stop
  // before the paid step.
  if (!writeFileDurably(path_, JSON{{"version", 1}, {"entries", entries}}.dump(2), 0600))
    throw AppError("Не удалось сохранить данные об оплате. Проверьте свободное место на диске.",
                   "error");
}

void SettlementJournal::change(const std::function<bool(JSON&)>& edit) {
  std::lock_guard lock(mutex_);
  JSON entries = load();
  if (edit(entries)) save(entries);
}

void SettlementJournal::record(const JSON& entry) {
  const std::string id = stringAt(entry, "operation_id");
  if (id.empty()) return;
  change([&](JSON& entries) {
    for (JSON& e : entries)
      if (stringAt(e, "operation_id") == id) {
        // Only the keys present in entry are overwritten. For example, the "fetching" record keeps
        // "kind", "account" and "ipa_id" from the "starting" one.
        for (const auto& [key, value] : entry.items()) e[key] = value;
        return true;
      }
    entries.push_back(entry);
    return true;
  });
}

void SettlementJournal::remove(const std::string& operationId) {
  change([&](JSON& entries) {
    JSON kept = JSON::array();
    for (const JSON& e : entries)
      if (stringAt(e, "operation_id") != operationId) kept.push_back(e);
    // No entry matched, so nothing is written and a missing id stays harmless.
    if (kept.size() == entries.size()) return false;
    entries = std::move(kept);
    return true;
  });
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
  // load() and the check against held_ run under one lock, so hold() or release() cannot
  // interleave with this filter.
  for (const JSON& e : load())
    if (!held_.contains(stringAt(e, "operation_id"))) out.push_back(e);
  return out;
}

void SettlementJournal::markAnswered(const std::string& operationId) {
  std::lock_guard lock(mutex_);
  answered_.insert(operationId);
}

bool SettlementJournal::answered(const std::string& operationId) const {
  std::lock_guard lock(mutex_);
  return answered_.contains(operationId);
}
