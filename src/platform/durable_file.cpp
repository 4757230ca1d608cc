#include "platform/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

bool writeFully(int fd, std::string_view content) {
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::filesystem::path folderOf(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

}  // namespace

bool syncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

bool writeFileDurably(const std::filesystem::path& path, std::string_view content, mode_t mode) {
  // mkstemp makes a name nobody else holds, so concurrent writers of the
  // same file never share or rename each other's temporary file, and a
  // leftover or planted "<name>.tmp" is never opened.
  std::string temp = path.string() + ".XXXXXX.tmp";
  const int fd = ::mkostemps(temp.data(), 4, O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::fchmod(fd, mode) == 0 && writeFully(fd, content) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  // Without this the new name may be lost on a power cut although the data
  // is on disk; the file itself is already complete, so a failure here is
  // not reported as a failed write.
  syncFolder(folderOf(path));
  return true;
}

namespace {

// "<name>.XXXXXX.tmp" with the six characters mkstemp fills in.
bool isDurableTempName(const std::string& name) {
  constexpr std::string_view kSuffix = ".tmp";
  constexpr size_t kRandom = 6;
  if (name.size() <= kRandom + 1 + kSuffix.size() || !name.ends_with(kSuffix)) return false;
  const size_t random = name.size() - kSuffix.size() - kRandom;
  if (name[random - 1] != '.' || random - 1 == 0) return false;
  for (size_t i = random; i < random + kRandom; ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

}  // namespace

int removeDurableLeftovers(const std::filesystem::path& folder) {
  std::error_code ec;
  int removed = 0;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    // A link or a folder of that name is nobody's temporary file.
    struct stat st {};
    if (!isDurableTempName(it->path().filename().string()) ||
        ::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}
