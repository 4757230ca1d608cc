#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

// Shared by the simulated tools and the test fixture that edits the same
// state file.
namespace zzsim {

// Tools run in parallel; every change of the state file happens under this
// lock. It is a separate file because the state file itself is replaced by
// rename on each write.
class StateLock {
 public:
  explicit StateLock(const std::string& statePath)
      : fd_(::open((statePath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~StateLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;

 private:
  int fd_;
};

// Writes a temporary file beside path and renames it over path, so a reader
// never sees half a state.
inline bool writeAtomically(const std::string& path, const std::string& text) {
  const std::string temp = path + ".tmp." + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return false;
  }
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace zzsim
