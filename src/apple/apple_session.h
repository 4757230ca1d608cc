#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/process_runner.h"

class Toolchain;
class Store;

// The Apple ID session driven through ipatool: sign-in with the two-factor
// step, the saved-session check, sign-out and App Store downloads. Owns the
// storage key with which ipatool encrypts its saved account.
class AppleSession {
 public:
  struct Pending {
    std::string email;
    std::string password;
  };
  // Receives progress text: whole lines, already redacted.
  using LineCallback = std::function<void(const std::string&)>;

  AppleSession(Toolchain& toolchain, Store& store);

  // Options of one ipatool run; verifies the tool copy and loads the
  // storage key (a new one only when allowReset). Throws AppError.
  ProcOptions options(const JSON& extra, bool allowReset);
  // args followed by the credential options of the last options() call and
  // "--non-interactive".
  std::vector<std::string> withCredentials(std::vector<std::string> args) const;
  // The key text ipatool gets as its keychain passphrase. Throws AppError.
  std::string storageKey(bool allowReset);

  // {"status": "ok"|"2fa"|"cancelled"|"error", ...}; never throws for
  // ordinary failures.
  JSON login(const std::string& email, const std::string& password, const std::string& code,
             const LineCallback& onLine);
  JSON submitCode(const std::string& code, const LineCallback& onLine);
  // {"authenticated", "email", "timedOut", "output"[, "storageWarning"]}.
  JSON info();
  // Signs out; throws AppError.
  void revoke();
  // Runs the download; the result is returned uninterpreted. A version id
  // asks for that version instead of the newest.
  ProcResult download(const std::string& id, const std::string& outPath,
                      const ProcOptions& callerOptions, const std::string& versionId = "");
  // Runs one version query ("list-versions", "get-version-metadata") with
  // its own credentials, so several may run beside a download.
  ProcResult versionQuery(std::vector<std::string> args,
                          const std::shared_ptr<std::atomic<bool>>& cancel, int32_t timeoutMs);
  // Ends a running or pending sign-in; safe from any thread.
  void cancel();

  bool hasPending() const;

  // Waits between attempts; replaceable so tests need not sleep.
  std::function<void(int ms)> sleepMs;
  // Time limit of one info attempt; lowered by tests of the time-out path.
  int32_t infoTimeoutMs = 20000;

 private:
  ProcResult run(const std::vector<std::string>& args, const ProcOptions& options) const;
  JSON confirmLogin(const std::string& email, const std::string& loginOutput, int32_t started,
                    const LineCallback& onLine);

  Toolchain& toolchain_;
  [[maybe_unused]] Store& store_;
  mutable std::mutex mutex_;  // guards pending_ and cancelFlag_
  std::unique_ptr<Pending> pending_;
  std::shared_ptr<std::atomic<bool>> cancelFlag_;
  std::atomic<int32_t> generation_{0};
  std::atomic<bool> busy_{false};
  // ipatool's account did not open with the storage key: it is set aside
  // like an account without its key.
  std::atomic<bool> unreadableAccount_{false};
  JSON credentials_ = JSON::object();
};
