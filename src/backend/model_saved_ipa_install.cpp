/*
 * Fetches a paid cabinet file into the toolchain's downloads folder as "saved-<id>.ipa" and
 * records it as the downloaded IPA. It then sets prepaidInstall and moves to the device step.
 * Progress goes into state through set(). Any std::exception is logged and passed to failure(),
 * and isBusy is cleared on both paths.
 */
#include <atomic>
#include <filesystem>

#include "apple/download_artifacts.h"
#include "apple/toolchain.h"
#include "backend/cabinet_id.h"
#include "devices/ipa_info_record.h"
#include "devices/ipa_reader.h"
#include "errors/app_error.h"
#include "model/model.h"
#include "platform/json_fields.h"

void Model::installSavedIpa(const std::string& id) {
  // A call made while busy returns at once, so this method never runs two fetches side by side.
  if (stateBool("isBusy")) return;
  set({{"isBusy", true}});
  working("Скачиваем файл из кабинета…");
  try {
    if (!isCabinetId(id)) throw AppError("Некорректный файл.", "error");
    const std::string destination =
        (std::filesystem::path(toolchain.downloadsDir()) / ("saved-" + id + ".ipa")).string();
    // The fetch never replaces a file, so an earlier fetch of the same id goes first.
    removeArtifacts(destination);
    set({{"isDownloading", true},
         {"downloadedBytes", 0},
         {"expectedDownloadBytes", nullptr},
         {"downloadStage", "Получаем файл из кабинета…"}});
    uint64_t total = 0;
    // The callback adds each value to total, so it treats them as increments: 4096 then 1000 shows
    // 5096 downloaded bytes.
    const JSON package = fetchPaidIpa(id, destination, [&](uint64_t bytes) {
      total += bytes;
      set({{"downloadedBytes", total}});
    });
    set({{"isDownloading", false}});
    std::string identifier = stringAt(package, "bundle_id");
    // A package without "bundle_id" falls back to "app_id" as the identifier.
    if (identifier.empty()) identifier = stringAt(package, "app_id");
    set({{"downloadedIPA", destination},
         {"downloadedIdentifier", identifier},
         {"downloadedIPAInfo", ipaInfoRecord(readIpa(destination))}});
    prepaidInstall = true;
    set({{"step", "device"}});
    success("Файл готов. Выберите iPhone и нажмите «Установить» — доплачивать не нужно.");
    refreshDevices(true);
  } catch (const std::exception& e) {
    set({{"isDownloading", false}});
    log("Zezaduv58: ошибка — " + std::string(e.what()));
    failure(e.what());
  }
  set({{"isBusy", false}});
}
