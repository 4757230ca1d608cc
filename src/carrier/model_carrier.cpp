/*
 * Carries a carrier profile from the service's catalog to the phone or to the downloads folder. A
 * download is checked against the catalog's digest and for a ZIP header before it is written to
 * disk. An install first checks that the profile fits a SIM and is newer than the one on the
 * phone, then downloads it, hands it to Devices, and reads the carrier info again to report the
 * version. The install sets the shared "isBusy" state for its whole run and refuses to start while
 * it is already set.
 */
#include <filesystem>

#include "apple/toolchain.h"
#include "backend/backend.h"
#include "carrier/profile_checks.h"
#include "devices/devices.h"
#include "errors/app_error.h"
#include "errors/tool_messages.h"
#include "model/model.h"
#include "platform/byte_count.h"
#include "platform/desktop.h"
#include "platform/digests.h"
#include "platform/files.h"
#include "platform/json_fields.h"
#include "platform/paths.h"

namespace {

const char* const kPickFromList = "Выберите профиль из списка.";

// Clears "isBusy" however the install ends.
struct BusyMark {
  // The model whose state is reset; it must outlive the mark, which holds only a reference.
  Model& model;
  ~BusyMark() { model.set({{"isBusy", false}}); }
};

std::string lowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The digest's hex length names the algorithm: SHA-1, SHA-256 or SHA-384.
std::string profileDigest(const std::string& expected, const std::string& data) {
  // Half the hex length is the digest's byte count, so 40 hex characters give 20 and 64 give 32;
  // the result is compared as text with the expected digest.
  return digestHex(expected.size() / 2, data.data(), data.size());
}

// A ZIP archive starts with "PK"; fewer than 4 bytes cannot be a usable archive.
bool looksLikeZip(const std::string& data) { return data.size() >= 4 && data.starts_with("PK"); }

void refuse(const std::string& message) { throw AppError(message, "error"); }

JSON checkedItem(const JSON& item) {
  // Throws for any non-object, so callers can read members without further type checks.
  if (!item.is_object()) refuse(kPickFromList);
  return item;
}

// The guards before the phone gets a profile: it fits one of the SIM cards
// and is newer than the one the phone already has.
void checkProfileFits(const JSON& info, const JSON& item) {
  const std::string bundle = stringAt(item, "bundle");
  // When the phone reported no "sims", an empty array stands in and the fit check below is
  // skipped.
  const JSON& sims = info.contains("sims") ? info["sims"] : JSON::array();
  const JSON networks = item.contains("mccmnc") ? item["mccmnc"] : JSON::array();
  // An empty SIM list means nothing is known about the SIMs, so the profile is allowed rather than
  // refused.
  if (!sims.empty() && !simFits(sims, bundle, networks))
    refuse("Профиль " + bundle +
           " не подходит к SIM-карте в этом iPhone. Выберите профиль своего оператора.");
  const std::string installed = installedCarrierVersion(sims, bundle);
  const std::string build = stringAt(item, "build");
  // An equal version is refused as well: build "52.0" against installed "52.0" compares as 0.
  // Either side missing skips the check.
  if (!installed.empty() && !build.empty() && compareVersions(build, installed) <= 0)
    refuse("На iPhone уже стоит профиль " + bundle + " версии " + installed +
           ", а в каталоге Apple — " + build +
           ". Ставить более старый профиль не нужно: можно потерять VoLTE, 5G и звонки по "
           "Wi-Fi.");
}

// The phone's carrier information; a missing ideviceinfo is a failure.
JSON readCarrierInfo(const Devices& devices, const std::string& udid) {
  JSON info = devices.carrierInfo(udid);
  // The carrier query marks a missing tool with this error instead of throwing.
  if (stringAt(info, "error") == "no-tools")
    refuse("Не найден компонент для чтения данных iPhone. Переустановите Zezaduv58.");
  return info;
}

}  // namespace

JSON Model::carrierSearch(const std::string& query) { return backend.carrierSearch(query); }

JSON Model::carrierDevice() {
  const std::string udid = stateString("selectedDeviceID");
  // Unlike the install, this answers without throwing, so the caller can show that no device is
  // chosen.
  if (udid.empty()) return {{"ok", false}, {"reason", "no-device"}};
  return readCarrierInfo(devices, udid);
}

std::string Model::fetchCarrierProfile(const JSON& item) {
  const std::string id = stringAt(item, "id");
  // Lowercased because the check below compares text, so the case must match the computed hex.
  const std::string digest = lowerAscii(stringAt(item, "digest"));
  log("Zezaduv58: скачиваем профиль оператора " + stringAt(item, "bundle") + " " +
      stringAt(item, "build") + "…");
  const std::string data = backend.carrierFile(id);
  // Checked before anything touches the disk: a mismatching file is never
  // kept.
  if (profileDigest(digest, data) != digest)
    refuse(
        "Профиль не совпал с контрольной суммой Apple. Файл не установлен — попробуйте ещё раз.");
  if (!looksLikeZip(data)) refuse("Сервер прислал повреждённый профиль. Попробуйте ещё раз.");

  const std::filesystem::path folder = pathFromUtf8(toolchain.downloadsDir()) / "carrier";
  ensureDir(folder);
  // The saved name passes through carrierFileName, so the catalog's suggested name cannot point
  // outside this folder.
  const std::filesystem::path path = folder / carrierFileName(id, stringAt(item, "filename"));
  writeBytes(path, data.data(), data.size());
  log("Zezaduv58: профиль скачан и проверен (" + formatByteCount(data.size()) + ").");
  return pathUtf8(path);
}

JSON Model::carrierSave(const JSON& item) {
  // The item is checked first, so a non-object never reaches the download.
  const std::string path = fetchCarrierProfile(checkedItem(item));
  revealInFolder(pathFromUtf8(path));
  return {{"path", path}};
}

JSON Model::carrierInstall(const JSON& item) {
  // Only the check matters here; the original item is used below once it is known to be an object.
  checkedItem(item);
  // These refusals come before "isBusy" is set, so they leave the state as it was.
  if (stateBool("isBusy")) refuse("Дождитесь завершения текущей операции.");
  const std::string udid = stateString("selectedDeviceID");
  if (udid.empty()) refuse("Подключите iPhone кабелем и выберите его в списке устройств.");

  set({{"isBusy", true}});
  // Declared right after "isBusy" is set, so its destructor clears the flag on every return or
  // throw from here on.
  const BusyMark busy{*this};
  const std::string bundle = stringAt(item, "bundle");
  try {
    working("Проверяем SIM и профиль оператора на iPhone…");
    // Runs before the download, so no profile is fetched for a phone it does not fit.
    checkProfileFits(readCarrierInfo(devices, udid), item);

    working("Скачиваем профиль оператора…");
    const std::string path = fetchCarrierProfile(item);

    working("Устанавливаем профиль на iPhone. Не отключайте кабель…");
    log("Zezaduv58: передаём профиль на iPhone…");
    const JSON result = devices.installCarrier(path, udid);
    // The tool's output is logged on success too, as a record of what the phone answered.
    if (const std::string output = stringAt(result, "output"); !output.empty()) log(output);
    if (!boolAt(result, "ok")) {
      if (stringAt(result, "error") == "no-tools")
        refuse("Не найден компонент установки. Переустановите Zezaduv58.");
      // A refusal throws, so the "no-tools" case never falls through to this generic message.
      refuse(friendlyToolError(stringAt(result, "output"),
                               "iPhone не принял профиль оператора. Проверьте кабель, "
                               "разблокируйте iPhone и попробуйте ещё раз."));
    }

    const JSON after = readCarrierInfo(devices, udid);
    // An empty version means the phone does not yet list the bundle, and the message then asks for
    // a restart.
    const std::string version = installedCarrierVersion(after.value("sims", JSON::array()), bundle);
    // People know their carrier by its name, not by the profile's bundle id.
    const std::string name = stringAt(item, "name");
    const std::string profile = "Профиль оператора «" + (name.empty() ? bundle : name) + "»";
    const std::string message =
        version.empty() ? profile +
                              " передан на iPhone. Перезагрузите iPhone, чтобы настройки "
                              "оператора применились."
                        : profile + " установлен, версия на iPhone: " + version + ".";
    log("Zezaduv58: " + message);
    success(message);
    return {{"ok", true}, {"message", message}, {"device", after}};
  } catch (const std::exception& e) {
    log(std::string("Zezaduv58: профиль оператора — ") + e.what());
    failure(e.what());
    throw;
  }
}
