/*
 * Copies a file into a freshly made private folder, keeps the system's error text instead of
 * throwing, and removes the folder in the destructor.
 */
#include "devices/private_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/folders.h"

namespace {

// Copies everything from one open file to another; the errno of the first
// failure, or 0.
int copyAll(int from, int to) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      // A write that makes no progress is reported as EIO, so the loop cannot spin.
      if (w <= 0) return w < 0 ? errno : EIO;
      done += w;
    }
  }
}

}  // namespace

PrivateCopy::PrivateCopy(const std::string& source, const std::string& folderName,
                         const std::string& fileName) {
  // The source is opened first, so an unreadable source never creates a folder.
  const int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) {
    error_ = std::strerror(errno);
    return;
  }
  dir_ = privateScratchDir(folderName);
  if (dir_.empty()) {
    // EACCES is used only when the folder helper left errno at zero.
    error_ = std::strerror(errno ? errno : EACCES);
    ::close(from);
    return;
  }
  path_ = dir_ + "/" + fileName;
  const int to = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  int failure = to < 0 ? errno : copyAll(from, to);
  // A failed close is reported only when copying itself succeeded.
  if (to >= 0 && ::close(to) != 0 && failure == 0) failure = errno;
  ::close(from);
  if (failure != 0) error_ = std::strerror(failure);
}

PrivateCopy::~PrivateCopy() {
  // The folder is removed after a failed copy too; removal errors are ignored.
  if (dir_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}
