#include "apple/toolchain.h"
#include "devices/device_watch.h"
#include "devices/devices.h"
#include "model/model.h"
#include "platform/apple_driver.h"
#include "platform/json_fields.h"

namespace {

// Clears the refreshing mark however the refresh ends.
struct RefreshMark {
  std::atomic<bool>& flag;
  ~RefreshMark() { flag = false; }
};

JSON appleToolsState(const AppleTools& tools) {
  return {{"itunes", tools.itunes}, {"appleDevices", tools.appleDevices}};
}

// The connected devices as {"id", "name"}; a device without a readable name
// gets a label by its position. Names come from the watch's cache unless
// fresh.
JSON namedDevices(DeviceWatch& watch, const JSON& udids, bool fresh) {
  JSON list = JSON::array();
  for (size_t i = 0; i < udids.size(); ++i) {
    if (!udids[i].is_string()) continue;
    const std::string udid = udids[i].get<std::string>();
    std::string name = watch.name(udid, fresh);
    if (name.empty())
      name = udids.size() == 1 ? "Подключённый iPhone" : "Устройство " + std::to_string(i + 1);
    list.push_back({{"id", udid}, {"name", name}});
  }
  return list;
}

bool listHolds(const JSON& list, const std::string& udid) {
  for (const JSON& device : list)
    if (stringAt(device, "id") == udid) return true;
  return false;
}

}  // namespace

void Model::refreshDevices(bool silent) {
  if (!stateBool("toolsReady")) return;
  // The timer and a page request can ask at the same time; one refresh
  // runs, the other returns.
  if (refreshingDevices.exchange(true)) return;
  const RefreshMark mark{refreshingDevices};

  // The setup screen shows how preparation goes (and how it failed): a
  // device count must not take that message's place.
  const bool report = !silent && stateString("step") != "setup";
  if (report && !stateBool("isBusy")) working("Ищем подключённые устройства…");
  const JSON found = devices.connected();
  if (stringAt(found, "error") == "no-tools") {
    set({{"devices", JSON::array()}, {"selectedDeviceID", nullptr}, {"deviceTools", false}});
    if (report) failure("Компоненты для iPhone не найдены. Переустановите Zezaduv58.");
    return;
  }

  auto foundUdids = found.find("udids");
  const JSON udids =
      foundUdids != found.end() && foundUdids->is_array() ? *foundUdids : JSON::array();
  std::vector<std::string> attached;
  for (const JSON& udid : udids)
    if (udid.is_string()) attached.push_back(udid.get<std::string>());
  deviceWatch->listed(attached);
  // The page's explicit refresh reads every name again.
  const JSON list = namedDevices(*deviceWatch, udids, !silent);
  JSON patch = {{"devices", list}, {"deviceTools", true}};
  if (list.empty()) {
    if (!driverKnownPresent && !stateBool("installingDriver")) {
      const bool present = driverInstalled();
      driverKnownPresent = present;
      patch["driverMissing"] = !present;
    }
    if (!appleToolsChecked.exchange(true))
      patch["appleTools"] = appleToolsState(detectAppleTools());
  } else {
    driverKnownPresent = true;
    patch["driverMissing"] = false;
  }
  // The selection is decided against the record as it is at the merge, so
  // a selection made meanwhile is not lost.
  update([&](const JSON& state) {
    JSON merged = patch;
    const std::string current = stringAt(state, "selectedDeviceID");
    if (current.empty() || !listHolds(list, current))
      merged["selectedDeviceID"] = list.empty() ? JSON() : list[0]["id"];
    return merged;
  });
  reportPhoneStack(list);

  if (!report) return;
  if (list.empty()) {
    failure("iPhone не найден. Подключите его кабелем, разблокируйте и нажмите «Доверять».");
  } else if (list.size() == 1) {
    success("Подключён " + list[0].value("name", std::string("iPhone")) + ".");
  } else {
    success("Найдено устройств: " + std::to_string(list.size()) + ".");
  }
}

void Model::deviceTimerRefresh() {
  if (!stateBool("toolsReady")) return;
  switch (deviceWatch->nextTick()) {
    case DeviceWatch::Tick::kNothing:
      return;
    case DeviceWatch::Tick::kList:
      refreshDevices(true);
      return;
    case DeviceWatch::Tick::kNames:
      break;
  }
  // Only names whose retry is due are read; the list stays as it is.
  if (refreshingDevices.exchange(true)) return;
  const RefreshMark mark{refreshingDevices};
  JSON udids = JSON::array();
  for (const JSON& device : stateValue("devices")) udids.push_back(stringAt(device, "id"));
  const JSON list = namedDevices(*deviceWatch, udids, false);
  if (list != stateValue("devices")) set({{"devices", list}});
}

void Model::selectDevice(const std::string& udid) {
  set({{"selectedDeviceID", udid.empty() ? JSON() : JSON(udid)}});
}

void Model::installAppleDriver() {
  if (stateBool("installingDriver")) return;
  set({{"installingDriver", true}});
  working("Готовим драйвер Apple…");
  const DriverInstall result =
      installDriver(toolchain.binDir(), [this](const std::string& text) { working(text); });
  if (result.ok) {
    driverKnownPresent = true;
    set({{"installingDriver", false}, {"driverMissing", false}});
    success("Драйвер Apple установлен. Подключите iPhone кабелем и разблокируйте его.");
    refreshDevices(true);
    return;
  }
  set({{"installingDriver", false}});
  if (result.code == "user-declined") {
    failure("Установка драйвера отменена. Без драйвера Apple iPhone не будет виден.");
  } else if (result.code == "download-failed") {
    failure("Не удалось скачать драйвер Apple. Проверьте интернет и попробуйте снова.");
  } else {
    failure(
        "Не удалось установить драйвер Apple. Можно поставить iTunes или «Apple Devices» "
        "вручную.");
  }
}

void Model::recheckAppleTools() {
  working("Проверяем «Apple Devices» и iTunes…");
  const AppleTools tools = detectAppleTools();
  const bool present = driverInstalled();
  driverKnownPresent = present;
  appleToolsChecked = true;
  set({{"appleTools", appleToolsState(tools)}, {"driverMissing", !present}});
  if (tools.itunes || tools.appleDevices) {
    success("Проверка завершена. Подключите iPhone кабелем и разблокируйте его.");
  } else {
    failure(
        "«Apple Devices» и iTunes не найдены. Установите одну из программ по ссылке и повторите "
        "проверку.");
  }
  refreshDevices(true);
}
