#include <chrono>
#include <thread>

#include "apple/toolchain.h"
#include "devices/devices.h"
#include "errors/tool_output.h"
#include "model/model.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/trim_space.h"
#include "platform/utf8_clean.h"

namespace {

constexpr int kTunnelPolls = 12;
constexpr int32_t kTunnelListTimeoutMs = 8000;

// The tunnel's log as text; a tunnel started moments ago may not have
// written it yet.
std::string tunnelLog(const std::filesystem::path& path) {
  return fileExists(path) ? utf8Clean(readText(path)) : std::string();
}

bool hasAny(const std::string& lowerText, std::initializer_list<std::string_view> needles) {
  for (std::string_view needle : needles)
    if (has(lowerText, needle)) return true;
  return false;
}

// Another process (a hung tunnel of an earlier run) holds the port.
bool busyPort(const std::string& lowerLog) {
  return hasAny(lowerLog, {"bind:", "one usage of each socket", "address already in use"});
}

// An error- or fatal-level entry, a panic, a driver or elevation complaint,
// a refused connection or a busy port: the tunnel will not come up.
bool tunnelFailed(const std::string& lowerLog) {
  return busyPort(lowerLog) || hasAny(lowerLog, {"level\":\"error", "level\":\"fatal", "panic",
                                                 "wintun", "needs elevated", "refused"});
}

// The last eight non-empty lines, trimmed.
std::string logTail(const std::string& log) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    std::string line = trimSpace(log.substr(start, end - start));
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  std::string tail;
  for (size_t i = lines.size() > 8 ? lines.size() - 8 : 0; i < lines.size(); ++i) {
    if (!tail.empty()) tail += '\n';
    tail += lines[i];
  }
  return tail;
}

// Clears "isStartingTunnel" however the start ends.
struct StartingMark {
  Model& model;
  ~StartingMark() { model.set({{"isStartingTunnel", false}}); }
};

}  // namespace

bool Model::tunnelReady() {
  const std::string goIos = toolchain.goIosPath();
  if (goIos.empty() || !fileExists(pathFromUtf8(goIos))) return false;
  // Asked without the agent variable (Devices::run removes it): with it,
  // go-ios starts its agent (a lingering tunnel process) just to answer.
  const ProcResult r = devices.run(goIos, {"tunnel", "ls"}, kTunnelListTimeoutMs, {});
  if (r.exitCode != 0) return false;
  const std::string lower = lowerAscii(r.output);
  return has(lower, "\"address\"") || has(lower, "\"rsdport\"");
}

void Model::startTunnel() {
  if (stateBool("isBusy") || stateBool("isStartingTunnel")) return;
  const std::string goIos = toolchain.goIosPath();
  if (goIos.empty() || !fileExists(pathFromUtf8(goIos))) {
    failure(
        "Не найден служебный компонент для связи с iPhone. Скачайте свежую версию Zezaduv58 с " +
        std::string(ZZ_SITE_HOST) + " и запустите её.");
    return;
  }
  set({{"isStartingTunnel", true}});
  const StartingMark mark{*this};
  working("Запускаем туннель для iOS 17+…");
  if (tunnelReady()) {
    log("Zezaduv58: туннель уже активен.");
    success("Туннель для iOS 17+ активен. Теперь нажмите «Установить».");
    return;
  }

  // Without a phone go-ios would start a tunnel manager that waits for one
  // and keeps running long after the user gave up.
  const JSON found = devices.connected();
  if (!found.contains("udids") || !found["udids"].is_array() || found["udids"].empty()) {
    log("Zezaduv58: туннель не запущен — iPhone не подключён.");
    failure("iPhone не найден. Подключите его кабелем, разблокируйте и нажмите «Доверять».");
    return;
  }

  log("Zezaduv58: запускаем туннель go-ios (userspace, без прав администратора)…");
  const std::filesystem::path logPath = pathFromUtf8(toolchain.binDir()) / "tunnel.log";
  ProcOptions options = devices.toolOptions({});
  options.detached = true;
  options.logPath = logPath;
  // The tunnel is meant to outlive this request and the application: a
  // later start finds it ready instead of failing on its busy port. Its
  // pairing keys go to the user's go-ios folder; without the path go-ios
  // writes them into its working folder.
  runProcess(pathFromUtf8(goIos),
             {"tunnel", "start", "--userspace", "--pair-record-path=" + devices.goIosHome()},
             options);

  std::string logText;
  bool ready = false;
  for (int poll = 0; poll < kTunnelPolls; ++poll) {
    std::this_thread::sleep_for(std::chrono::milliseconds(tunnelPollMs));
    logText = tunnelLog(logPath);
    ready = tunnelReady();
    if (ready || tunnelFailed(lowerAscii(logText))) break;
  }

  const std::string lower = lowerAscii(logText);
  const std::string tail = logTail(logText);
  if (ready) {
    log("Zezaduv58: туннель активен. Нажмите «Установить».");
    success("Туннель для iOS 17+ запущен. Теперь нажмите «Установить».");
  } else if (busyPort(lower)) {
    log("Zezaduv58: порт туннеля занят старым процессом. Ответ go-ios:\n" + tail);
    failure(
        "Связь с iPhone занята зависшим процессом от прошлого запуска. Перезагрузите компьютер и "
        "попробуйте снова.");
  } else if (tunnelFailed(lower)) {
    log("Zezaduv58: туннель НЕ поднялся. Ответ go-ios:\n" + tail);
    failure(
        "Не удалось установить связь с iPhone (нужна для iOS 17 и новее). Переподключите кабель, "
        "разблокируйте iPhone, нажмите «Доверять» и попробуйте снова." +
        kDetailsHint);
  } else if (!tail.empty()) {
    log("Zezaduv58: go-ios туннель:\n" + tail);
    success("Туннель запускается. Через пару секунд нажмите «Установить».");
  } else {
    log("Zezaduv58: go-ios ничего не вывел — туннель не стартовал. Откройте журнал.");
    failure(
        "Не удалось установить связь с iPhone (нужна для iOS 17 и новее). Перезапустите "
        "Zezaduv58 и попробуйте снова." +
        kDetailsHint);
  }
}
