#include <atomic>
#include <filesystem>

#include "apple/download_artifacts.h"
#include "apple/toolchain.h"
#include "backend/cabinet_id.h"
#include "devices/ipa_reader.h"
#include "errors/app_error.h"
#include "model/model.h"
#include "platform/json_fields.h"

namespace {

JSON orNull(const std::string& text) { return text.empty() ? JSON() : JSON(text); }

// What the install step shows about the package; null when it cannot be read.
JSON ipaInfoOf(const std::string& path) {
  const IpaInfo info = readIpa(path);
  if (!info.ok) return nullptr;
  return {{"bundleID", info.bundleId},
          {"displayName", info.displayName},
          {"version", orNull(info.version)},
          {"minimumIOS", orNull(info.minimumIos)}};
}

}  // namespace

void Model::installSavedIpa(const std::string& id) {
  if (stateBool("isBusy")) return;
  set({{"isBusy", true}});
  working("Скачиваем прошивку из кабинета…");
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
    const JSON package = fetchPaidIpa(id, destination, [&](uint64_t bytes) {
      total += bytes;
      set({{"downloadedBytes", total}});
    });
    set({{"isDownloading", false}});
    std::string identifier = stringAt(package, "bundle_id");
    if (identifier.empty()) identifier = stringAt(package, "app_id");
    set({{"downloadedIPA", destination},
         {"downloadedIdentifier", identifier},
         {"downloadedIPAInfo", ipaInfoOf(destination)}});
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
