#include "backend/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "errors/app_error.h"
#include "platform/files.h"
#include "platform/uuid.h"

namespace {

std::string trimmed(const std::string& s) {
  const char* const space = " \t\r\n";
  const size_t begin = s.find_first_not_of(space);
  if (begin == std::string::npos) return "";
  return s.substr(begin, s.find_last_not_of(space) - begin + 1);
}

bool writeAll(int fd, const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Writes a sibling file and renames it over path, so a reader on another
// thread, or after a crash, sees either the old or the new content, never a
// cut one.
void replaceFile(const std::string& path, const std::string& text, mode_t mode) {
  const std::string temp = path + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) throw AppError("Не удалось записать файл.", "error");
  const bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, text);
  const bool closed = ::close(fd) == 0;
  if (!ok || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    throw AppError("Не удалось записать файл.", "error");
  }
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
  ensureDir(dataDir_);
  replaceFile(sessionPath_, token, 0600);
}

void Store::clearToken() { removeFile(sessionPath_); }

JSON Store::meta() const {
  JSON value = JSON::parse(readText(metaPath_), nullptr, /*allow_exceptions=*/false);
  // Writers add their keys to this object, so anything else reads as empty.
  if (!value.is_object()) return JSON::object();
  return value;
}

void Store::setMeta(const JSON& value) {
  ensureDir(dataDir_);
  replaceFile(metaPath_, value.dump(2, ' ', false, JSON::error_handler_t::replace), 0644);
}

std::string Store::deviceId() {
  JSON m = meta();
  if (auto it = m.find("device_id"); it != m.end() && it->is_string()) {
    std::string id = it->get<std::string>();
    if (!id.empty()) return id;
  }
  std::string id = newUuid();
  m["device_id"] = id;
  setMeta(m);
  return id;
}
