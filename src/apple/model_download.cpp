/*
 * Downloads an App Store package through the session's tool and writes progress into the Model
 * state. download checks the id and optional version, resets state, removes older packages and
 * asks the lookup service for the expected size. It then calls runDownloadDeadline, which wraps
 * runDownloadOnce with one restart when no bytes appear before the start deadline. Damaged-archive
 * or transient errors are retried up to kAttempts times, final failures set license,
 * unavailability or session-loss flags, and partial files are removed unless the download
 * succeeded. cancelDownload raises downloadCancelled and the shared toolCancel flag that
 * runDownloadOnce hands to the tool.
 */
#include <chrono>
#include <thread>

#include "apple/download_artifacts.h"
#include "apple/lookup_service.h"
#include "apple/store_id.h"
#include "apple/toolchain.h"
#include "devices/ipa_info_record.h"
#include "devices/ipa_reader.h"
#include "errors/app_error.h"
#include "errors/apple_reason.h"
#include "errors/tool_messages.h"
#include "errors/tool_output.h"
#include "model/log_redaction.h"
#include "model/model.h"
#include "platform/byte_count.h"
#include "platform/files.h"
#include "platform/trim_space.h"

namespace {

using Clock = std::chrono::steady_clock;

// kAttempts counts full runs of runDownloadDeadline. kTailBytes caps the redacted output kept for
// a timed-out run. kWaitCheckpoints are elapsed seconds at which a still-empty output file is
// logged, once each.
constexpr int kAttempts = 3;
constexpr size_t kTailBytes = 4000;
constexpr int kWaitCheckpoints[] = {15, 30, 60, 120};

// Prefixed to the output of a run that never started a transfer. The retry loop sees it and stops.
const char* const kStartupTimeout = "VUZUR_STARTUP_TIMEOUT";

int64_t millisSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

JSON orNull(const std::string& text) { return text.empty() ? JSON() : JSON(text); }

}  // namespace

void Model::download(const std::string& rawId, bool clearLog, bool chooseDevice, bool publishFlags,
                     const std::optional<std::string>& versionId) {
  // Reset first, so every early return below leaves a failure for callers that read
  // downloadSucceeded.
  downloadSucceeded = false;
  const std::string id = trimSpace(rawId);
  if (id.empty()) {
    failure("Введите App Store ID или bundle ID приложения.");
    return;
  }
  // Spaces, Cyrillic letters or a whole link can name no application; the
  // tool would only answer with an unrelated error after a long wait.
  if (!isStoreIdentifier(id)) {
    failure(
        "Это не похоже на App Store ID или bundle ID. Введите число из ссылки на приложение в App "
        "Store (например, 686449807) или bundle ID вида com.example.app.");
    return;
  }
  // Input errors are reported even when signed out. The sign-in and busy checks return without a
  // message.
  if (!stateBool("isAuthenticated") || stateBool("isBusy")) return;
  // A chosen version must be one the App Store listed for the app; nothing
  // is downloaded for any other.
  downloadVersionId_.clear();
  if (versionId) {
    std::string problem;
    // versionIdProblem may run listVersions, which throws AppError; that message then counts as
    // the problem.
    try {
      problem = versionIdProblem(id, *versionId);
    } catch (const AppError& e) {
      problem = e.what();
    }
    if (!problem.empty()) {
      failure(problem);
      return;
    }
    downloadVersionId_ = trimSpace(*versionId);
  }

  set({{"isBusy", true},
       {"isDownloading", true},
       {"downloadedIPA", nullptr},
       {"downloadedIPAInfo", nullptr},
       {"downloadedVersion", nullptr},
       {"downloadedBytes", 0},
       {"expectedDownloadBytes", nullptr},
       {"downloadElapsedSeconds", 0},
       {"downloadStage", "Проверяем приложение и лицензию…"},
       {"licenseRequired", false},
       {"appUnavailable", false},
       {"appUnavailableReason", nullptr}});
  if (clearLog) this->clearLog();
  // A package from the App Store is paid for at install, whatever came before.
  prepaidInstall = false;
  transferAnnounced_ = false;
  waitNotices_.clear();
  licenseRequired = false;
  appUnavailable = false;
  appUnavailableReason.clear();
  working("Получаем приложение из App Store…");
  downloadCancelled = false;
  downloadActive = true;

  log(isAppStoreId(id) ? "Zezaduv58: пробуем App Store ID " + id + "."
                       : "Zezaduv58: пробуем bundle ID " + id + ".");
  // A chosen version's file carries its id, so it never passes for the newest.
  const std::string outPath =
      toolchain.outputPath(downloadVersionId_.empty() ? id : id + "-" + downloadVersionId_);
  try {
    // This run's old files and any package left in the downloads folder are removed first, so the
    // folder ends up with this download's package only.
    removeArtifacts(outPath);
    ensureDir(toolchain.downloadsDir());
    removePackages(toolchain.downloadsDir());

    log("Zezaduv58: запрашиваем сведения о приложении…");
    if (const auto size = lookupExpectedSize(id)) {
      set({{"expectedDownloadBytes", *size}});
      log("Zezaduv58: ожидаемый размер IPA — " + formatByteCount(*size) + ".");
    } else {
      log("Zezaduv58: App Store не сообщил общий размер; показываем загруженный объём.");
    }
    log(toolchain.repairConfiguration());
    log("Zezaduv58: запускаем загрузку (лицензию App Store получим автоматически, если её ещё "
        "нет).");

    ProcResult r = runDownloadDeadline(id, outPath);
    // The loop ends on a cancel, on a clean exit that left the file, on the last attempt, on the
    // startup-timeout marker, or on an error that is neither a damaged archive nor transient. A
    // clean exit without a file goes through the same error checks.
    for (int attempt = 1; !r.cancelled; ++attempt) {
      if (r.exitCode == 0) {
        if (fileExists(outPath) || attempt >= kAttempts) break;
      } else if (attempt >= kAttempts) {
        break;
      }
      if (has(r.output, kStartupTimeout)) break;
      const bool damaged = isInvalidZipError(r.output);
      if (!damaged && !isTransientDownloadError(r.output)) break;
      log("Zezaduv58: " +
          std::string(damaged ? "App Store вернул повреждённый временный архив"
                              : "запрос к App Store завершился временной сетевой ошибкой") +
          "; удаляем неполный файл и автоматически повторяем загрузку (попытка " +
          std::to_string(attempt + 1) + " из 3).");
      removeArtifacts(outPath);
      set({{"downloadedBytes", 0}, {"downloadStage", "Восстанавливаем загрузку из App Store…"}});
      transferAnnounced_ = false;
      // A cancel during the pause ends it at once.
      const auto pauseStart = Clock::now();
      // The pause grows with the attempt number: with retryPauseMs at 2000, it is 2000 ms after
      // the first run and 4000 ms after the second.
      const int64_t pauseMs = int64_t{attempt} * downloadTiming.retryPauseMs;
      // Polling every 20 ms lets a cancel end the pause almost at once.
      while (!downloadCancelled && millisSince(pauseStart) < pauseMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      r = runDownloadDeadline(id, outPath);
    }

    if (r.cancelled) {
      removeArtifacts(outPath);
      set({{"downloadedBytes", 0}});
      log("Zezaduv58: загрузка остановлена пользователем; неполный файл удалён.");
      success("Загрузка остановлена.");
    } else if (r.exitCode != 0 || !fileExists(outPath)) {
      if (isLicenseRequiredError(r.output)) {
        licenseRequired = true;
        // The member flags are always set. publishFlags decides only whether they also reach the
        // shared state.
        if (publishFlags) set({{"licenseRequired", true}});
      }
      if (isAppUnavailableError(r.output)) {
        appUnavailable = true;
        appUnavailableReason = translateAppleMessage(appleReason(r.output));
        if (publishFlags)
          set({{"appUnavailable", true}, {"appUnavailableReason", orNull(appUnavailableReason)}});
      }
      // ipatool signs in again itself on an expired token; what reaches us
      // means the saved session is gone (pkg/appstore appstore_purchase.go,
      // cmd/download.go).
      if (reFind(r.output,
                 "session expired|two-factor auth code required|PasswordTokenExpired|password "
                 "token is expired|auth code is required|could not be found in the keyring"))
        set({{"isAuthenticated", false}, {"step", "account"}});
      // The catch below logs this AppError and shows it, and the partial files are then removed
      // after the try block.
      throw AppError(friendlyToolError(r.output,
                                       "Не удалось скачать приложение из App Store. Попробуйте "
                                       "ещё раз."),
                     "error");
    } else {
      // Called before publishing, so downloadedBytes shows the final size of the package.
      noteBytes(outPath);
      set({{"downloadedIPA", outPath}, {"downloadedIdentifier", id}});
      if (!downloadVersionId_.empty()) set({{"downloadedVersion", chosenVersion(id)}});
      log("Zezaduv58: загрузка завершена, IPA сохранён.");
      // The archive info is published even when reading failed, with ok set to false.
      const IpaInfo info = readIpa(outPath);
      set({{"downloadedIPAInfo", ipaInfoRecord(info)}});
      if (!info.ok) {
        log("Zezaduv58: не удалось прочитать имя приложения из архива.");
      } else {
        log("Zezaduv58: в архиве — «" + info.displayName + "» (" + info.bundleId + ")" +
            (info.version.empty() ? "" : ", версия " + info.version) + ".");
      }
      if (chooseDevice) {
        set({{"step", "device"}});
        success("IPA скачан. Теперь выберите подключённый iPhone.");
      } else {
        success("IPA скачан. Начинаем установку на iPhone.");
      }
      downloadSucceeded = true;
    }
  } catch (const AppError& e) {
    if (!e.detail.empty()) log(e.detail);
    log("Zezaduv58: ошибка загрузки — " + std::string(e.what()));
    failure(e.what());
  } catch (const std::exception& e) {
    log("Zezaduv58: ошибка загрузки — " + std::string(e.what()));
    failure(e.what());
  }
  // A failed download leaves no partial package behind: the next attempt
  // starts from nothing anyway, and a large ".tmp" only fills the disk.
  if (!downloadSucceeded) removeArtifacts(outPath);

  downloadActive = false;
  set({{"isDownloading", false}, {"isBusy", false}});
  // The device list is refreshed only after a successful download.
  if (downloadSucceeded) refreshDevices(true);
}

void Model::cancelDownload() {
  // A catalog install stops as a whole, also between two downloads.
  if (catalogActive) catalogCancelled = true;
  if (!downloadActive) return;
  downloadCancelled = true;
  *toolCancel = true;
}

ProcResult Model::runDownloadDeadline(const std::string& id, const std::string& outPath) {
  ProcResult r = runDownloadOnce(id, outPath);
  // Only a deadline stop gets a second run; a cancelled run is never restarted.
  if (r.timedOut && !r.cancelled) {
    log("Zezaduv58: App Store не начал передачу за 120 секунд; перезапускаем запрос один раз.");
    removeArtifacts(outPath);
    set({{"downloadedBytes", 0}, {"downloadStage", "Перезапускаем запрос к App Store…"}});
    transferAnnounced_ = false;
    r = runDownloadOnce(id, outPath);
  }
  // A second timeout becomes an ordinary failure: exit code 1 with the marker in front of the
  // output, which the retry loop in download treats as final.
  if (r.timedOut && !r.cancelled) {
    r.exitCode = 1;
    r.timedOut = false;
    r.output = std::string(kStartupTimeout) +
               ": App Store не начал передачу приложения после двух попыток. " + r.output;
  }
  return r;
}

ProcResult Model::runDownloadOnce(const std::string& id, const std::string& outPath) {
  // Cleared first, then raised again when a cancel is already pending: a
  // cancel arriving between the two steps is never lost.
  *toolCancel = false;
  if (downloadCancelled) *toolCancel = true;
  if (downloadCancelled) {
    ProcResult stopped;
    stopped.cancelled = true;
    return stopped;
  }
  const auto start = Clock::now();
  std::string tail;

  ProcOptions o;
  o.cancel = toolCancel;
  o.tickMs = downloadTiming.tickMs;
  // Asks the tool to stop only when no cancel is pending, no bytes have appeared and the start
  // deadline has passed. Once any byte exists, the deadline no longer applies.
  o.shouldStop = [&] {
    if (downloadCancelled || artifactBytes(outPath) > 0) return false;
    return millisSince(start) > downloadTiming.startDeadlineMs;
  };
  o.onTick = [&] {
    noteBytes(outPath);
    // Whole seconds. A checkpoint logs only when a tick lands on exactly that second, and
    // waitNotices_ keeps each checkpoint to one line per download.
    const int64_t elapsed = millisSince(start) / 1000;
    JSON patch = {{"downloadElapsedSeconds", elapsed}};
    const uint64_t bytes = artifactBytes(outPath);
    if (bytes > 0) {
      patch["downloadStage"] = "Скачиваем IPA из App Store…";
      if (!transferAnnounced_) {
        transferAnnounced_ = true;
        log("Zezaduv58: App Store начал передавать IPA.");
      }
    } else {
      for (int checkpoint : kWaitCheckpoints)
        if (elapsed == checkpoint && waitNotices_.insert(checkpoint).second)
          log("Zezaduv58: ipatool всё ещё ждёт ответ App Store; выходной файл пока не создан.");
    }
    // downloadedBytes only grows, so a smaller reading between files never moves the progress
    // back.
    if (bytes > asU64(stateValue("downloadedBytes"))) patch["downloadedBytes"] = bytes;
    set(patch);
  };
  o.onOutput = [&](std::string_view lines) {
    tail += sanitizeLog(std::string(lines));
    // Keeps the last 4000 characters: with 4500 collected, the first 500 are dropped.
    if (tail.size() > kTailBytes) tail.erase(0, tail.size() - kTailBytes);
    log(std::string(lines));
  };

  ProcResult r = session.download(id, outPath, o, downloadVersionId_);
  // A cancel raised during the run marks the result cancelled, whatever the tool returned.
  if (downloadCancelled) r.cancelled = true;
  // For a timeout, the redacted tail replaces the output, and runDownloadDeadline puts its marker
  // in front of it.
  if (r.timedOut && !tail.empty()) r.output = tail;
  return r;
}

void Model::noteBytes(const std::string& outPath) {
  const uint64_t bytes = artifactBytes(outPath);
  // Compared against the current state inside update. An empty object is returned when the bytes
  // are not larger, so the count never drops.
  update([&](const JSON& state) -> JSON {
    auto current = state.find("downloadedBytes");
    if (bytes <= asU64(current == state.end() ? JSON() : *current)) return JSON::object();
    return {{"downloadedBytes", bytes}};
  });
}
