/*
 * Makes a server file name usable as one local file name and claims a free numbered variant of it
 * in a folder. safeSavedFileName replaces refused bytes, trims leading dots and spaces and
 * trailing spaces, and cuts the result to kNameLimit. claimFreeName tries names in order and
 * claims one by exclusively creating its ".tmp" companion. The fetch in model_saved_ipa.cpp then
 * writes into that companion.
 */
#include "backend/saved_file_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "backend/error_message.h"
#include "errors/app_error.h"
#include "platform/utf8_clean.h"

namespace {

// Leaves room within the 255-byte limit of a file name for " (999)" and
// the ".tmp" companion.
constexpr size_t kNameLimit = 240;
constexpr int kNumberedNames = 999;

bool refusedCharacter(unsigned char c) {
  static const std::string kRefused = "/\\:*?\"<>|";
  return c < 0x20 || c == 0x7F || kRefused.find(static_cast<char>(c)) != std::string::npos;
}

std::string stemOf(const std::string& name) {
  // rfind takes the last ".ipa" anywhere in the name, so "a.ipa.bak" gives the stem "a".
  const size_t dot = name.rfind(".ipa");
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Fits the name into kNameLimit, keeping its ".ipa" ending.
std::string fitted(const std::string& name) {
  if (name.size() <= kNameLimit) return name;
  const bool ipa = name.ends_with(".ipa");
  const std::string stem = ipa ? name.substr(0, name.size() - 4) : name;
  // With ".ipa", the stem is cut by utf8Prefix to 236 bytes, so the result stays within 240.
  return utf8Prefix(stem, kNameLimit - (ipa ? 4 : 0)) + (ipa ? ".ipa" : "");
}

bool taken(const std::filesystem::path& path) {
  struct stat st;
  // Any lstat error other than ENOENT counts as taken, so a name that cannot be checked is
  // skipped. lstat also sees a dangling symlink as taken.
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

std::string folderFailure(int error) {
  const std::string start = "Не удалось сохранить файл в папку «Загрузки»";
  if (error == EACCES || error == EPERM || error == EROFS)
    return start + ": нет доступа на запись.";
  if (error == ENOSPC || error == EDQUOT) return start + ": на диске нет места.";
  return start + ".";
}

}  // namespace

std::string safeSavedFileName(const std::string& fileName) {
  std::string name = utf8Clean(fileName);
  for (char& c : name)
    if (refusedCharacter(static_cast<unsigned char>(c))) c = '_';
  const size_t first = name.find_first_not_of(". ");
  // A name made only of dots and spaces ends up empty here and becomes "app.ipa".
  name = first == std::string::npos ? "" : name.substr(first);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name.empty() ? "app.ipa" : fitted(name);
}

std::optional<std::filesystem::path> claimFreeName(const std::filesystem::path& folder,
                                                   const std::string& name) {
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error))
    throw AppError(folderFailure(ENOTDIR), "error");
  const std::string stem = stemOf(name);
  for (int n = 0; n <= kNumberedNames; ++n) {
    const std::filesystem::path candidate =
        folder / (n == 0 ? name : stem + " (" + std::to_string(n) + ").ipa");
    if (taken(candidate)) continue;
    const std::string companion = candidate.string() + ".tmp";
    // O_EXCL makes the open fail if another run created this companion after the taken() check,
    // and the loop then moves on.
    const int fd = ::open(companion.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    if (errno == EEXIST) continue;
    // Any error other than EEXIST means the folder itself refuses the write, so trying more names
    // would not help.
    throw AppError(folderFailure(errno), "error");
  }
  return std::nullopt;
}
