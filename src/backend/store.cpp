#include "backend/store.h"

#include "errors/app_error.h"
#include "platform/durable_file.h"
#include "platform/files.h"
#include "platform/json_parse.h"
#include "platform/uuid.h"

namespace {

std::string trimmed(const std::string& s) {
  const char* const space = " \t\r\n";
  const size_t begin = s.find_first_not_of(space);
  if (begin == std::string::npos) return "";
  return s.substr(begin, s.find_last_not_of(space) - begin + 1);
}

// Replaces the whole file durably: a reader, a power cut or a second
// writer never leaves it cut or empty.
void replaceFile(const std::string& path, const std::string& text, mode_t mode) {
  if (!writeFileDurably(path, text, mode)) throw AppError("Не удалось записать файл.", "error");
}

}  // namespace

Store::Store(std::string dataDir)
    : dataDir_(std::move(dataDir)),
      sessionPath_(dataDir_ + "/backend-session"),
      metaPath_(dataDir_ + "/meta.json") {
  ensureDir(dataDir_);
}

std::string Store::token() const { return trimmed(readText(sessionPath_)); }

void Store::setToken(const std::string& token) {
  std::lock_guard lock(writes_);
  ensureDir(dataDir_);
  replaceFile(sessionPath_, token, 0600);
}

void Store::clearToken() { removeFile(sessionPath_); }

JSON Store::meta() const {
  JSON value = parseJson(readText(metaPath_));
  // Writers add their keys to this object, so anything else reads as empty.
  if (!value.is_object()) return JSON::object();
  return value;
}

void Store::setMeta(const JSON& value) {
  std::lock_guard lock(writes_);
  writeMeta(value);
}

void Store::writeMeta(const JSON& value) {
  ensureDir(dataDir_);
  replaceFile(metaPath_, value.dump(2, ' ', false, JSON::error_handler_t::replace), 0644);
}

std::string Store::deviceId() {
  // Read and write under one lock: two first calls at once make one id.
  std::lock_guard lock(writes_);
  JSON m = meta();
  if (auto it = m.find("device_id"); it != m.end() && it->is_string()) {
    std::string id = it->get<std::string>();
    if (!id.empty()) return id;
  }
  std::string id = newUuid();
  m["device_id"] = id;
  writeMeta(m);
  return id;
}
