/*
 * Reads exact byte ranges from a string held in memory or from a regular file. Both refuse any
 * range that runs past the end, and the file reads at explicit offsets without moving a shared
 * position.
 */
#include "devices/byte_source.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

bool MemoryBytes::readAt(uint64_t offset, char* out, size_t len) {
  // Compared against the remaining length instead of offset plus len, so the sum cannot overflow:
  // with size 10, offset 8 and len 3, 3 exceeds 2 and the read is refused.
  if (offset > data_.size() || len > data_.size() - offset) return false;
  if (len > 0) std::memcpy(out, data_.data() + offset, len);
  return true;
}

FileBytes::FileBytes(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return;
  struct stat st;
  // A directory or other non-regular path is closed and left unopened, so isOpen() answers false.
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  // The size is taken once at open; later reads check against this value.
  size_ = static_cast<uint64_t>(st.st_size);
}

FileBytes::~FileBytes() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileBytes::readAt(uint64_t offset, char* out, size_t len) {
  if (fd_ < 0 || offset > size_ || len > size_ - offset) return false;
  while (len > 0) {
    // pread may return fewer bytes than asked, so the loop continues from where it stopped.
    const ssize_t n = ::pread(fd_, out, len, static_cast<off_t>(offset));
    // A read interrupted by a signal is retried at the same offset.
    if (n < 0 && errno == EINTR) continue;
    // The file may have shrunk since it was opened.
    if (n <= 0) return false;
    out += n;
    len -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}
