/*
 * Whole-file helpers built on POSIX descriptors and std::filesystem. Reads size the buffer from
 * lseek and are capped by kReadBytesLimit. Writes loop until everything is written. writeNewFile
 * creates the file exclusively, then flushes both the file and its folder through syncFolder.
 * Failures become false, empty or 0, except in writeBytes, which throws AppError.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "errors/app_error.h"
#include "platform/durable_file.h"

namespace fs = std::filesystem;

namespace {

const char* const kWriteFailed = "Не удалось записать файл.";

// Writes until everything is written or a write fails or writes nothing.
bool writeFully(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 counts as failure, so the loop cannot spin forever on a descriptor
    // that accepts nothing.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool readFully(int fd, uint8_t* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 means the file ended before the expected size, for example because it shrank
    // after lseek; this is reported as failure.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool ensureDir(const fs::path& path) {
  std::error_code ec;
  // create_directories returns false for a folder that already exists, so only a real creation
  // gives true.
  return fs::create_directories(path, ec) && !ec;
}

bool fileExists(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

uint64_t fileSizeOf(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  // An error gives 0, which looks the same as an empty file.
  return ec ? 0 : static_cast<uint64_t>(size);
}

Bytes readBytes(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  Bytes bytes;
  const off_t end = ::lseek(fd, 0, SEEK_END);
  // end > 0 leaves out both empty files and an lseek failure (-1). A file that grows after the
  // lseek is read only to its earlier length.
  if (end > 0 && static_cast<uint64_t>(end) <= kReadBytesLimit && ::lseek(fd, 0, SEEK_SET) == 0) {
    bytes.resize(static_cast<size_t>(end));
    if (!readFully(fd, bytes.data(), bytes.size())) bytes.clear();
  }
  ::close(fd);
  return bytes;
}

std::string readText(const fs::path& path) {
  const Bytes bytes = readBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

void writeBytes(const fs::path& path, const void* data, size_t size) {
  // ensureDir's result is ignored, because an existing parent also gives false; open reports the
  // real failure.
  if (path.has_parent_path()) ensureDir(path.parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw AppError(kWriteFailed, "error");
  const bool complete = writeFully(fd, data, size);
  ::close(fd);
  // The descriptor is closed before the throw; the file may keep partial content.
  if (!complete) throw AppError(kWriteFailed, "error");
}

void writeText(const fs::path& path, const std::string& text) {
  writeBytes(path, text.data(), text.size());
}

bool writeNewFile(const fs::path& path, const void* data, size_t size) {
  // With O_EXCL the open fails when anything exists at path, including a link, so nothing is ever
  // overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (!writeFully(fd, data, size)) {
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  }
  // A key file cut by a power cut would lock the user out of what it
  // protects, so it reaches the disk, and so does its name.
  const bool synced = ::fsync(fd) == 0;
  if (!(::close(fd) == 0 && synced)) {
    ::unlink(path.c_str());
    return false;
  }
  // The folder sync's result is ignored because the file's content is already flushed.
  syncFolder(path.has_parent_path() ? path.parent_path() : fs::path("."));
  return true;
}

bool removeFile(const fs::path& path) {
  std::error_code ec;
  return fs::remove(path, ec) && !ec;
}
