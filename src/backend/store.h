#pragma once

#include <mutex>
#include <string>

#include "platform/json.h"

// The application's small persistent state in its data folder: the service
// session token ("backend-session") and the settings object ("meta.json")
// that also keeps the installation's device id. Keeps nothing cached: every
// read goes to the file, every write replaces the whole file durably, one
// write at a time.
class Store {
 public:
  explicit Store(std::string dataDir);

  const std::string& dataDir() const { return dataDir_; }
  const std::string& sessionPath() const { return sessionPath_; }
  const std::string& metaPath() const { return metaPath_; }

  // The session token, trimmed; empty when there is none.
  std::string token() const;
  // Owner-only file: it grants access to the account.
  void setToken(const std::string& token);
  void clearToken();

  // The settings object; an empty object when missing or unreadable.
  JSON meta() const;
  void setMeta(const JSON& value);

  // Created on first use, then never changed.
  std::string deviceId();

 private:
  void writeMeta(const JSON& value);

  std::string dataDir_;
  std::string sessionPath_;
  std::string metaPath_;
  std::mutex writes_;
};
