/*
 * Installs a user-supplied ipatool binary into a tools folder together with a JSON manifest
 * holding its SHA-256, and reports the outcome as a Russian message. addIpatool checks the source,
 * reads and hashes it, and returns early when the installed tool and manifest already match.
 * Otherwise it makes sure the folder exists and is writable, then replaces the tool and then the
 * manifest through temporary files renamed into place. Failures come back as ok=false with a
 * message built by writeFailure or sourceProblem.
 */
#include "apple/add_ipatool.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/digests.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/uuid.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kToolFile = "ipatool";
constexpr const char* kManifestName = "ipatool-cpp-manifest.json";

std::string quoted(const fs::path& p) { return "«" + p.string() + "»"; }

// The manifest lists one "darwin-universal" variant naming the ipatool file. Its exact text, with
// indent 2 and a trailing newline, is what addIpatool compares to detect an unchanged install.
std::string manifestFor(const std::string& digest) {
  JSON variant = {{"file", kToolFile}, {"sha256", digest}};
  return JSON{{"variants", {{"darwin-universal", variant}}}}.dump(2) + "\n";
}

// These errno values get the permission advice; any other errno gets its strerror text and a
// disk-space hint.
bool noWriteRights(int err) { return err == EACCES || err == EPERM || err == EROFS; }

std::string writeFailure(const fs::path& dir, int err) {
  if (noWriteRights(err))
    return "Нет прав на запись в папку " + quoted(dir) +
           ". Разрешите запись в неё (например, chmod u+w) или освободите её от защиты и "
           "повторите команду.";
  return "Не удалось записать файл в папку " + quoted(dir) + " (" + std::strerror(err) +
         "). Проверьте место на диске и повторите команду.";
}

// A folder marked read-only counts as such also for a user (root) whom
// the system would let write.
bool readOnly(const fs::path& dir) {
  std::error_code ec;
  const fs::perms p = fs::status(dir, ec).permissions();
  // access() reflects what the system would allow, while the owner_write test also catches a
  // folder whose bits forbid writing even when access succeeds for root; if status fails, only the
  // access result counts.
  return ::access(dir.c_str(), W_OK) != 0 ||
         (!ec && (p & fs::perms::owner_write) == fs::perms::none);
}

// Writes bytes to a unique temporary file in the target's folder and
// renames it over the target; 0 or the errno of the failed step.
int replaceFile(const fs::path& target, const std::string& bytes, fs::perms mode) {
  // The random suffix keeps concurrent runs from sharing a temporary name, and keeping the file in
  // the target's folder keeps the rename within one filesystem.
  const fs::path tmp = target.string() + "." + newUuid() + ".tmp";
  if (!writeNewFile(tmp, bytes.data(), bytes.size())) {
    // If errno is 0, EIO is returned instead, so a failure never yields 0, which callers read as
    // success.
    const int err = errno ? errno : EIO;
    removeFile(tmp);
    return err;
  }
  std::error_code ec;
  // The mode is set on the temporary file before the rename, so the target never appears with
  // other permissions; a failure here skips the rename.
  fs::permissions(tmp, mode, fs::perm_options::replace, ec);
  if (!ec) fs::rename(tmp, target, ec);
  if (ec) {
    removeFile(tmp);
    return ec.value();
  }
  return 0;
}

// Why the source cannot be the tool, or "" when it can.
std::string sourceProblem(const fs::path& source) {
  std::error_code ec;
  const fs::file_status st = fs::status(source, ec);
  // If status fails, st holds no type, so an inaccessible path is reported as not found.
  if (!fs::exists(st))
    return "Файл " + quoted(source) + " не найден. Укажите путь к собранной программе ipatool.";
  if (fs::is_directory(st))
    return quoted(source) + " — это папка. Укажите сам файл программы ipatool.";
  if (!fs::is_regular_file(st))
    return quoted(source) + " — не обычный файл. Укажите сам файл программы ipatool.";
  // X_OK checks executability for the current user rather than just the mode bits.
  if (::access(source.c_str(), X_OK) != 0)
    return "Файл " + quoted(source) +
           " не исполняемый, а ipatool — программа. Если это он, выполните «chmod +x " +
           source.string() + "» и повторите команду.";
  return "";
}

}  // namespace

AddIpatoolResult addIpatool(const std::string& sourcePath, const std::string& toolsDirPath) {
  const fs::path source(sourcePath);
  const fs::path dir(toolsDirPath);
  if (sourcePath.empty())
    return {false, "Укажите путь к программе ipatool: zezaduv58 --add-ipatool ПУТЬ"};
  if (std::string problem = sourceProblem(source); !problem.empty()) return {false, problem};

  const Bytes bytes = readBytes(source);
  // An empty result covers both a zero-byte file and a failed read; both are refused.
  if (bytes.empty())
    return {false, "Не удалось прочитать файл " + quoted(source) +
                       ": он пустой или недоступен для чтения."};
  const std::string digest = sha256Hex(bytes.data(), bytes.size());
  const fs::path tool = dir / kToolFile;
  const fs::path manifest = dir / kManifestName;
  const std::string manifestText = manifestFor(digest);
  const std::string done = "Компонент App Store добавлен: " + quoted(tool) + ", SHA-256 " + digest +
                           ". Запустите Zezaduv58 снова.";

  // Only an exact match of both the installed tool's hash and the manifest text skips the writes;
  // any difference rewrites both files.
  if (sha256File(tool) == digest && readText(manifest) == manifestText)
    return {true, "Этот ipatool уже добавлен: " + quoted(tool) + ", SHA-256 " + digest +
                      ". Ничего не изменилось."};

  std::error_code ec;
  fs::create_directories(dir, ec);
  // When no error code is set but the path still is not a folder, ENOTDIR is used to describe it.
  if (ec || !fs::is_directory(dir)) return {false, writeFailure(dir, ec ? ec.value() : ENOTDIR)};
  if (readOnly(dir)) return {false, writeFailure(dir, EACCES)};

  // The tool before its manifest: a manifest never names a file that is not
  // there yet.
  const std::string toolBytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The tool gets mode 0755 and the manifest 0644. If the manifest write fails, the new tool
  // remains beside the earlier manifest.
  if (int err = replaceFile(tool, toolBytes,
                            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec))
    return {false, writeFailure(dir, err)};
  if (int err = replaceFile(manifest, manifestText,
                            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read))
    return {false, writeFailure(dir, err)};
  return {true, done};
}
