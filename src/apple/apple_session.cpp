/*
 * Manages the random storage key that ipatool gets as its keychain passphrase, kept in the config
 * folder through dpapiProtect, and builds the options and arguments of each ipatool run. options()
 * loads the key and stores the credential set that withCredentials() later appends, so run() uses
 * whatever the latest options() call stored. cancel() bumps the generation counter and raises the
 * current sign-in's cancel flag.
 */
#include "apple/apple_session.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "apple/tool_json.h"
#include "apple/toolchain.h"
#include "backend/protected_secret.h"
#include "errors/app_error.h"
#include "platform/base64.h"
#include "platform/files.h"
#include "platform/random_bytes.h"
#include "platform/uuid.h"

namespace fs = std::filesystem;

AppleSession::AppleSession(Toolchain& toolchain, Store& store)
    : sleepMs([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }),
      toolchain_(toolchain),
      store_(store) {}

// Returns the saved key when it decrypts and no unreadable account was flagged. Otherwise, with
// allowReset, it moves the config folder aside and writes a fresh 32-byte random key,
// base64-encoded.
std::string AppleSession::storageKey(bool allowReset) {
  const fs::path config(toolchain_.configDir());
  const fs::path keyFile = config / "storage-key.dpapi";
  std::error_code ec;
  bool unreadable = false;
  if (fs::exists(keyFile, ec)) {
    std::string key;
    try {
      const std::vector<uint8_t> blob = readBytes(keyFile.string());
      key = dpapiUnprotect(blob.data(), blob.size());
    } catch (...) {
      // Any read or decrypt failure counts as an empty key, so a damaged key file leads to the
      // reset path.
      key.clear();
    }
    // A key that ipatool said does not open its account counts as none.
    if (!key.empty() && !unreadableAccount_) return key;
    unreadable = true;
  } else {
    // ipatool's account without the key that opens it; "account" straight
    // in the folder is where builds that read IPATOOL_CONFIG_DIR kept it.
    unreadable = fs::exists(fs::path(toolchain_.ipatoolStateDir()) / "account", ec) ||
                 fs::exists(config / "account", ec);
  }
  // When neither a key file nor an account exists, unreadable stays false and a new key is made
  // even without allowReset.
  if (unreadable && !allowReset)
    throw AppError(
        "Не удалось прочитать сохранённую сессию Apple ID. Войдите заново: прежние данные "
        "будут сохранены в резервной копии.",
        "APPSTORE_KEY_UNAVAILABLE", true);

  const std::vector<uint8_t> random = randomBytes(32);
  // Fewer than 32 random bytes means the random source failed, and no shorter key is written.
  if (random.size() < 32)
    throw AppError("Защищённое хранилище недоступно. Перезапустите компьютер и попробуйте снова.",
                   "APPSTORE_KEY_UNAVAILABLE");
  const std::string key = base64Encode(random.data(), random.size());
  const std::vector<uint8_t> blob = dpapiProtect(key);

  if (unreadable) {
    // The old data stays beside the new folder; it is never deleted.
    fs::rename(config, fs::path(config.string() + ".unreadable-" + newUuid()), ec);
    if (ec) throw AppError("Не удалось обновить хранилище сессии Apple ID.", "error");
    // Clearing the flag lets the next call return the key made here.
    unreadableAccount_ = false;
  }
  ensureDir(config.string());
  if (!writeNewFile(keyFile.string(), blob.data(), blob.size()))
    throw AppError("Не удалось сохранить ключ сессии Apple ID.", "error");
  return key;
}

ProcOptions AppleSession::options(const JSON& extra, bool allowReset) {
  toolchain_.ensureIpatool();
  ProcOptions o;
  o.env = toolchain_.toolEnv();
  // The passphrase is set first, so an extra entry with the same key would replace it.
  JSON credentials = {{"keychain-passphrase", storageKey(allowReset)}};
  if (extra.is_object())
    for (const auto& [key, value] : extra.items()) credentials[key] = value;
  credentials_ = std::move(credentials);
  return o;
}

std::vector<std::string> AppleSession::withCredentials(std::vector<std::string> args) const {
  // JSON objects iterate in ascending key order.
  for (const auto& [key, value] : credentials_.items()) {
    // Non-string and empty values add no flag, so an empty auth code is dropped. For example,
    // {password:"p"} adds "--keychain-passphrase K --password p".
    if (!value.is_string() || value.get<std::string>().empty()) continue;
    args.push_back("--" + key);
    args.push_back(value.get<std::string>());
  }
  args.push_back("--non-interactive");
  return args;
}

ProcResult AppleSession::run(const std::vector<std::string>& args,
                             const ProcOptions& options) const {
  ProcResult r = runProcess(toolchain_.ipatoolPath(), withCredentials(args), options);
  // Only the stored output is filtered here; streaming callbacks filter their own chunks, as
  // login's does.
  r.output = withoutDebugLines(r.output);
  return r;
}

void AppleSession::cancel() {
  // The generation is bumped before taking the lock, so a login comparing it with its start value
  // sees the cancel even if it has not yet stored its flag.
  ++generation_;
  std::lock_guard lock(mutex_);
  pending_.reset();
  if (cancelFlag_) *cancelFlag_ = true;
}

bool AppleSession::hasPending() const {
  std::lock_guard lock(mutex_);
  return pending_ != nullptr;
}
