#include <filesystem>

#include "apple/apple_session.h"
#include "apple/store_id.h"
#include "apple/tool_json.h"
#include "apple/toolchain.h"
#include "errors/app_error.h"
#include "errors/tool_output.h"
#include "platform/files.h"
#include "platform/line_splitter.h"

namespace {

constexpr int32_t kRevokeTimeoutMs = 20000;
constexpr int kInfoAttempts = 6;

JSON storageWarning(const AppError& e) {
  return {{"authenticated", false},
          {"email", nullptr},
          {"storageWarning", e.what()},
          {"timedOut", false},
          {"output", ""}};
}

// ipatool's file keyring cannot open the account with the passphrase it got
// (pkg/keychain over the keyring's file backend: JOSE key unwrap).
constexpr const char* kWrongPassphrase = "aes\\.KeyUnwrap\\(\\): integrity check failed";

// Signing out without a saved account: the file keyring cannot remove a
// missing file, the Secret Service has no such item (pkg/appstore
// appstore_revoke.go); "Not logged in" from other builds.
constexpr const char* kNothingToRevoke =
    "not logged in|failed to remove account from keychain.*(no such file or directory|could not "
    "be found in the keyring)";

}  // namespace

JSON AppleSession::info() {
  ProcOptions o;
  try {
    o = options(nullptr, false);
  } catch (const AppError& e) {
    if (e.kind != "APPSTORE_KEY_UNAVAILABLE") throw;
    return storageWarning(e);
  }
  o.timeoutMs = infoTimeoutMs;
  const std::vector<std::string> args = {"auth", "info", "--format", "json"};
  ProcResult r;
  for (int attempt = 1; attempt <= kInfoAttempts; ++attempt) {
    if (attempt > 1) sleepMs((attempt - 1) * 300);
    r = run(args, o);
    if (r.timedOut || r.exitCode == 0) break;
    if (!has(lowerAscii(r.output), "busy")) break;
  }
  if (r.timedOut)
    return {{"authenticated", false}, {"email", nullptr}, {"timedOut", true}, {"output", r.output}};
  JSON account;
  if (r.exitCode == 0) {
    account = savedAccount(r.output);
  } else if (reFind(r.output, kWrongPassphrase)) {
    unreadableAccount_ = true;
    try {
      storageKey(false);
    } catch (const AppError& e) {
      if (e.kind != "APPSTORE_KEY_UNAVAILABLE") throw;
      return storageWarning(e);
    }
  } else if (reFind(r.output,
                    "failed to decrypt|account file is|state unavailable|cannot read cookie|cannot "
                    "save cookie")) {
    throw AppError(
        "Не удалось прочитать хранилище сессии App Store. Данные сохранены; проверьте доступ к "
        "ключу и файлам.",
        "error");
  }
  JSON email = nullptr;
  if (account.is_object() && account.contains("email")) email = account["email"];
  return {{"authenticated", account.is_object()},
          {"email", email},
          {"timedOut", false},
          {"output", r.output}};
}

void AppleSession::revoke() {
  if (busy_) throw AppError("Сначала отмените текущую операцию App Store.", "error");
  {
    std::lock_guard lock(mutex_);
    pending_.reset();
  }
  // Removing the account needs no passphrase (the keyring deletes the file
  // unopened), so an account whose key is lost can still be signed out, and
  // the key stays off this command line.
  toolchain_.ensureIpatool();
  ProcOptions o;
  o.env = toolchain_.toolEnv();
  o.timeoutMs = kRevokeTimeoutMs;
  ProcResult r = runProcess(toolchain_.ipatoolPath(),
                            {"auth", "revoke", "--format", "json", "--non-interactive"}, o);
  r.output = withoutDebugLines(r.output);
  const bool ok =
      !r.timedOut && !r.startFailed && (r.exitCode == 0 || reFind(r.output, kNothingToRevoke));
  if (!ok) throw AppError("Не удалось завершить сессию App Store.", "error");
  unreadableAccount_ = false;
}

ProcResult AppleSession::download(const std::string& id, const std::string& outPath,
                                  const ProcOptions& callerOptions, const std::string& versionId) {
  ProcOptions o = options(nullptr, false);
  o.timeoutMs = callerOptions.timeoutMs;
  o.cancel = callerOptions.cancel;
  o.shouldStop = callerOptions.shouldStop;
  o.onTick = callerOptions.onTick;
  o.tickMs = callerOptions.tickMs;
  if (callerOptions.onOutput) {
    auto splitter = std::make_shared<LineSplitter>();
    auto consumer = callerOptions.onOutput;
    o.onOutput = [splitter, consumer](std::string_view chunk) {
      const std::string lines = withoutDebugLines(splitter->feed(chunk));
      if (!lines.empty()) consumer(lines);
    };
  }
  // ipatool opens "<output>.tmp" without creating its folder.
  if (const auto folder = std::filesystem::path(outPath).parent_path(); !folder.empty())
    ensureDir(folder.string());
  const std::string idFlag = isAppStoreId(id) ? "--app-id" : "--bundle-identifier";
  std::vector<std::string> args = {"download", idFlag,       id,         "--output",
                                   outPath,    "--purchase", "--format", "json"};
  if (!versionId.empty()) {
    args.push_back("--external-version-id");
    args.push_back(versionId);
  }
  return run(args, o);
}
