#include "apple/apple_session.h"
#include "apple/store_id.h"
#include "apple/tool_json.h"
#include "errors/app_error.h"
#include "errors/tool_output.h"
#include "platform/line_splitter.h"

namespace {

constexpr int32_t kRevokeTimeoutMs = 20000;
constexpr int kInfoAttempts = 6;

}  // namespace

JSON AppleSession::info() {
  ProcOptions o;
  try {
    o = options(nullptr, false);
  } catch (const AppError& e) {
    if (e.kind != "APPSTORE_KEY_UNAVAILABLE") throw;
    return {{"authenticated", false},
            {"email", nullptr},
            {"storageWarning", e.what()},
            {"timedOut", false},
            {"output", ""}};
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
  ProcOptions o = options(nullptr, false);
  o.timeoutMs = kRevokeTimeoutMs;
  const ProcResult r = run({"auth", "revoke", "--format", "json"}, o);
  const bool ok =
      !r.timedOut && !r.startFailed && (r.exitCode == 0 || reFind(r.output, "Not logged in"));
  if (!ok) throw AppError("Не удалось завершить сессию App Store.", "error");
}

ProcResult AppleSession::download(const std::string& id, const std::string& outPath,
                                  const ProcOptions& callerOptions) {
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
      const std::string lines = splitter->feed(chunk);
      if (!lines.empty()) consumer(lines);
    };
  }
  const std::string idFlag = isAppStoreId(id) ? "--app-id" : "--bundle-identifier";
  return run({"download", idFlag, id, "--output", outPath, "--purchase", "--format", "json"}, o);
}
