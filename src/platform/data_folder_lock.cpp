#include "platform/data_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/files.h"

namespace {

// The process id the holder wrote into the lock file, or "".
std::string holderOf(int fd) {
  char text[32] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return "";
  std::string pid(text, static_cast<size_t>(n));
  while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
  for (char c : pid)
    if (c < '0' || c > '9') return "";
  return pid;
}

}  // namespace

std::string lockDataFolder(const std::string& dataDir) {
  ensureDir(dataDir);
  const std::string path = dataDir + "/instance.lock";
  // Kept open for the process's life: closing it would drop the lock.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return "";
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return "";  // a file system without locks
    const std::string holder = holderOf(fd);
    ::close(fd);
    return "Zezaduv58 уже запущен с папкой данных «" + dataDir + "»" +
           (holder.empty() ? "" : " (процесс " + holder + ")") +
           ". Вторая копия не запускается, чтобы не списать оплату дважды: "
           "вернитесь в уже открытое окно или закройте его и запустите снова.";
  }
  // For the message of a second start and for support.
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] const ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
  }
  return "";
}
