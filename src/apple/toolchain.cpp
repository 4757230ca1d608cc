/*
 * Lays out the data folder's bin, Downloads and config paths, and finds a tools folder whose
 * manifest names the App Store tool file and its SHA-256 digest. The constructor scans candidate
 * folders in order and takes the first valid manifest; that sets toolsDir_, the file name, the
 * digest and the installed path under bin. installIpatool copies the file into bin only after its
 * digest matches, using a temporary file renamed over the target. ensureIpatool wraps that with a
 * user message, and prepare runs it at start-up after creating the folders. The go-ios path is a
 * found copy over the size floor, or else a default under bin.
 */
#include "apple/toolchain.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "errors/app_error.h"
#include "platform/digests.h"
#include "platform/env_var.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/json_parse.h"
#include "platform/uuid.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kManifestName = "ipatool-cpp-manifest.json";
// This is the size floor for go-ios: a file of exactly 1048576 bytes is still rejected, because
// sizeOf must exceed it.
constexpr uintmax_t kMinGoIosBytes = 1048576;
const std::string kSiteHost = ZZ_SITE_HOST;

// The file name must be a bare name with no slash, colon or backslash, so joining it to toolsDir_
// or binDir_ cannot leave those folders.
bool validToolFile(const std::string& name) {
  return !name.empty() && name.find_first_of("/:\\") == std::string::npos;
}

bool validDigest(const std::string& digest) {
  if (digest.size() != 64) return false;
  for (char c : digest)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string weaklyCanonical(const std::string& dir) {
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(fs::path(dir), ec);
  return ec ? dir : p.string();
}

// Returns 0 for a missing path, a non-regular file or a size error, so the callers' size floor
// treats all of them as absent.
uintmax_t sizeOf(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return 0;
  const uintmax_t n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

// A missing key or a non-object gives an empty result, which validToolFile and validDigest then
// reject; a non-string value throws, and readManifest turns that into false.
std::string stringAt(const JSON& obj, const char* key) {
  if (!obj.is_object()) return "";
  auto it = obj.find(key);
  if (it == obj.end()) return "";
  if (!it->is_string()) throw std::runtime_error("manifest value is not a string");
  return it->get<std::string>();
}

struct Manifest {
  std::string file;
  std::string sha256;
};

// The manifest of one candidate folder, when it is there and valid.
bool readManifest(const std::string& dir, Manifest& out) {
  try {
    const fs::path path = fs::path(dir) / kManifestName;
    std::error_code ec;
    if (!fs::exists(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream buf;
    buf << in.rdbuf();
    const JSON doc = parseJson(buf.str());
    JSON variant = JSON::object();
    // Only the darwin-universal variant is read; without it, variant stays an empty object and the
    // manifest fails validation.
    if (doc.is_object() && doc.contains("variants") && doc["variants"].is_object() &&
        doc["variants"].contains("darwin-universal"))
      variant = doc["variants"]["darwin-universal"];
    out.file = stringAt(variant, "file");
    out.sha256 = stringAt(variant, "sha256");
    return validToolFile(out.file) && validDigest(out.sha256);
  } catch (...) {
    return false;
  }
}

std::string stageDetail(const std::string& stage, const std::string& kind) {
  return "Zezaduv58: компонент App Store недоступен; этап: " + stage + "; код: " + kind + ".";
}

}  // namespace

std::string userToolsDir(const std::string& dataDir) {
  return (fs::path(dataDir) / "tools").string();
}

Toolchain::Toolchain(std::string dataDir, std::string programDir)
    : programDir_(std::move(programDir)) {
  const fs::path data(dataDir);
  binDir_ = (data / "bin").string();
  downloadsDir_ = (data / "Downloads").string();
  configDir_ = (data / "appstore-cpp-v1").string();
  ipatoolStateDir_ = (fs::path(configDir_) / ".ipatool").string();
  // ipatool keeps its account and cookies in $HOME/.ipatool: a private HOME
  // keeps them beside the storage key and out of the user's own home. With
  // no session bus its keyring cannot pick the desktop's Secret Service and
  // falls back to the file encrypted with the passphrase the storage key
  // provides. IPATOOL_CONFIG_DIR serves builds that read it instead of HOME.
  toolEnv_ = {{"HOME", configDir_},
              {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
              {"IPATOOL_CONFIG_DIR", ipatoolStateDir_},
              {"IPATOOL_PASSPHRASE", ""},
              {"IPATOOL_CPP_DIAG", ""}};

  // Candidate order: the environment override first, then folders relative to the program folder,
  // then the user's tools folder.
  std::vector<std::string> candidates;
  if (const std::string env = envVar("ROVIR_ADE_VAZUV_AZE"); !env.empty())
    candidates.push_back(env);
  const fs::path exe(programDir_);
  for (const fs::path& p :
       {exe / "resources" / "tools", exe / "tools", exe / ".." / "resources" / "tools",
        exe / ".." / ".." / "resources" / "tools", exe / ".." / ".." / "tools"})
    candidates.push_back(p.string());
  // Last, so that a tool shipped with the application always wins.
  candidates.push_back(userToolsDir(dataDir));

  for (const std::string& candidate : candidates) {
    const std::string dir = weaklyCanonical(candidate);
    Manifest m;
    // The first folder with a valid manifest wins and the scan stops; with none, hasManifest_
    // stays false and ipatoolPath_ stays empty.
    if (!readManifest(dir, m)) continue;
    toolsDir_ = dir;
    toolFile_ = m.file;
    toolSha256_ = m.sha256;
    hasManifest_ = true;
    ipatoolPath_ = (fs::path(binDir_) / toolFile_).string();
    break;
  }

  goIosPath_ = (fs::path(binDir_) / "ios").string();
  // The default path under bin is replaced by a shipped copy when locateGoIos finds one;
  // locateGoIos reads toolsDir_, so it must run after the manifest scan.
  if (std::string found = locateGoIos(); !found.empty()) goIosPath_ = found;
}

std::string Toolchain::locateGoIos() const {
  const fs::path exe(programDir_);
  std::vector<fs::path> places = {exe / "resources" / "tools" / "ios", exe / "tools" / "ios"};
  // Without a manifest there is no tools folder of its own to look in.
  if (!toolsDir_.empty()) places.push_back(fs::path(toolsDir_) / "ios");
  for (const fs::path& p : places)
    if (sizeOf(p) > kMinGoIosBytes) return p.string();
  return "";
}

// Each byte outside ASCII letters, digits, "-", "_" and "." becomes "_", so the name stays inside
// Downloads: "a b/c" gives app-a_b_c.ipa, and a two-byte UTF-8 letter gives two underscores.
std::string Toolchain::outputPath(const std::string& id) const {
  std::string clean = id;
  for (char& c : clean) {
    const auto b = static_cast<unsigned char>(c);
    const bool keep = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                      b == '-' || b == '_' || b == '.';
    if (!keep) c = '_';
  }
  return (fs::path(downloadsDir_) / ("app-" + clean + ".ipa")).string();
}

bool Toolchain::currentIpatool() const {
  // Without a manifest there is no digest to compare against, so no installed copy counts as
  // current.
  if (!hasManifest_ || ipatoolPath_.empty()) return false;
  return sha256File(ipatoolPath_) == toolSha256_;
}

void Toolchain::installIpatool() {
  // stage holds the last step entered; both catch blocks put it into the error detail.
  std::string stage = "source";
  std::string tmp;
  try {
    const std::vector<uint8_t> bytes = readBytes((fs::path(toolsDir_) / toolFile_).string());
    if (bytes.empty()) throw AppError("Component missing", "ENOENT");

    // The bytes that will be written are the ones hashed, so a file that
    // changes in between cannot slip through.
    stage = "verify";
    if (sha256Hex(bytes.data(), bytes.size()) != toolSha256_)
      throw AppError("Component checksum mismatch", "APPSTORE_HASH_MISMATCH");

    stage = "write";
    ensureDir(binDir_);
    // The temporary name is unique and sits beside the target, so the rename below stays within
    // the bin folder.
    tmp = ipatoolPath_ + "." + newUuid() + ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
      out.close();
      if (!out) throw AppError("Cannot write " + tmp, "UNKNOWN");
    }

    stage = "replace";
    std::error_code ec;
    fs::permissions(tmp, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
    fs::rename(tmp, ipatoolPath_, ec);
    if (ec) throw AppError(ec.message(), "UNKNOWN");
  } catch (const AppError& e) {
    // The temporary file is removed on any failure once it has been named; errors from removing it
    // are ignored.
    if (!tmp.empty()) {
      std::error_code ec;
      fs::remove(tmp, ec);
    }
    AppError out(e.what(), e.kind, e.flag);
    out.detail = stageDetail(stage, e.kind);
    throw out;
  } catch (const std::exception& e) {
    if (!tmp.empty()) {
      std::error_code ec;
      fs::remove(tmp, ec);
    }
    AppError out(e.what(), "UNKNOWN");
    out.detail = stageDetail(stage, "UNKNOWN");
    throw out;
  }
}

bool Toolchain::ensureIpatool() {
  if (currentIpatool()) return true;
  try {
    ensureDir(binDir_);
    installIpatool();
    // The installed file is checked by digest again after the install, so a copy that still does
    // not verify ends in an error.
    if (!currentIpatool()) throw AppError("Component missing after restore", "ENOENT");
    return true;
  } catch (const AppError& e) {
    // The message depends only on whether the kind is APPSTORE_HASH_MISMATCH; the kind thrown is
    // always APPSTORE_COMPONENT_UNAVAILABLE.
    const std::string message =
        e.kind == "APPSTORE_HASH_MISMATCH"
            ? "Служебный компонент App Store повреждён, и восстановить его не удалось. Скачайте "
              "свежую версию Zezaduv58 с " +
                  kSiteHost + " и запустите её."
            : "Не удалось восстановить компонент App Store: его файл не читается или не "
              "сохраняется. Закройте Zezaduv58 и запустите снова. Если ошибка повторяется, "
              "проверьте права на папку данных Zezaduv58 (обычно ~/.local/share/vuzur) и место на "
              "диске, затем скачайте свежую версию Zezaduv58 с " +
                  kSiteHost + ".";
    AppError out(message, "APPSTORE_COMPONENT_UNAVAILABLE");
    // Keeps the stage detail from installIpatool; failures that carry no detail, such as creating
    // bin, get one of their own.
    out.detail = !e.detail.empty()
                     ? e.detail
                     : "Zezaduv58: компонент App Store недоступен; этап: подготовка каталогов; "
                       "код: UNKNOWN.";
    throw out;
  }
}

void Toolchain::installGoIos() {
  throw AppError(
      "Не найден служебный компонент для связи с iPhone. Скачайте свежую версию Zezaduv58 с " +
          kSiteHost + " и запустите её.",
      "error");
}

std::string Toolchain::repairConfiguration() {
  ensureDir(configDir_);
  return "";
}

// Renames the cookie file to a unique name in the same folder, so the tool starts without it; the
// returned line reports either the new name or the rename error.
std::string Toolchain::setAsideCookies() {
  const fs::path cookies = fs::path(ipatoolStateDir_) / "cookies";
  const fs::path aside = fs::path(ipatoolStateDir_) / ("cookies.unreadable-" + newUuid());
  std::error_code ec;
  if (!fs::exists(cookies, ec)) return "";
  fs::rename(cookies, aside, ec);
  if (ec) return "Zezaduv58: не удалось отложить файл cookies App Store: " + ec.message() + ".";
  return "Zezaduv58: файл cookies App Store не читался; он отложен как " +
         aside.filename().string() + ".";
}

void Toolchain::prepare(const std::function<void(const std::string&)>& progress) {
  ensureDir(binDir_);
  ensureDir(downloadsDir_);
  ensureDir(configDir_);
  if (!hasManifest_)
    throw AppError(
        "В этой версии Zezaduv58 нет компонента для работы с App Store. Скачайте свежую версию с " +
            kSiteHost + ".",
        "error");
  // Progress is reported only when work is needed, and progress may be empty.
  if (!currentIpatool()) {
    if (progress) progress("Готовим компонент App Store…");
    ensureIpatool();
  }
  // A go-ios file over the size floor ends preparation; otherwise installGoIos always throws, and
  // that error is dropped here.
  if (sizeOf(goIosPath_) > kMinGoIosBytes) return;
  if (progress) progress("Скачиваем компонент для iPhone…");
  try {
    installGoIos();
  } catch (const AppError&) {
    // The device layer reports the missing tool when it is needed.
  }
}
