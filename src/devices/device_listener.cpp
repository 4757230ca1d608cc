#include "devices/device_listener.h"

#include <algorithm>
#include <chrono>

#include "devices/devices.h"
#include "platform/json.h"
#include "platform/paths.h"

namespace {

// An event line is a few hundred bytes; anything far longer is not one and
// is dropped unread rather than kept in memory.
constexpr size_t kMaxLine = 4096;

}  // namespace

bool isDeviceEvent(std::string_view line) {
  const size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string_view::npos || line[first] != '{') return false;
  if (line.find("MessageType") == std::string_view::npos) return false;
  const JSON value = JSON::parse(line.substr(first), nullptr, false);
  if (!value.is_object()) return false;
  auto type = value.find("MessageType");
  if (type == value.end() || !type->is_string()) return false;
  const std::string& text = type->get_ref<const std::string&>();
  return text == "Attached" || text == "Detached" || text == "Paired";
}

DeviceListener::DeviceListener(Devices& devices, Timing timing)
    : devices_(devices), timing_(timing) {}

DeviceListener::~DeviceListener() {
  stop();
  std::lock_guard lock(threadMutex_);
  if (thread_.joinable()) thread_.join();
}

void DeviceListener::start() {
  std::call_once(started_, [this] {
    changed_ = true;
    std::lock_guard lock(threadMutex_);
    thread_ = std::thread([this] {
      loop();
      finished_ = true;
    });
  });
}

void DeviceListener::reap() {
  std::lock_guard lock(threadMutex_);
  if (!thread_.joinable()) return;
  // After a stop the thread ends within one poll of its child; a short wait
  // keeps the exit from racing it. One still running is left alone.
  for (int i = 0; i < 50 && !finished_; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (finished_) thread_.join();
}

void DeviceListener::stop() {
  {
    std::lock_guard lock(waitMutex_);
    *cancel_ = true;
  }
  wake_.notify_all();
}

bool DeviceListener::pause(int32_t ms) {
  std::unique_lock lock(waitMutex_);
  return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return cancel_->load(); });
}

void DeviceListener::feed(std::string_view chunk) {
  while (!chunk.empty()) {
    const size_t lf = chunk.find('\n');
    const std::string_view piece = chunk.substr(0, lf);
    if (!lineTooLong_) {
      if (line_.size() + piece.size() > kMaxLine) {
        lineTooLong_ = true;
        line_.clear();
      } else {
        line_.append(piece);
      }
    }
    if (lf == std::string_view::npos) return;
    if (!lineTooLong_ && isDeviceEvent(line_)) changed_ = true;
    line_.clear();
    lineTooLong_ = false;
    chunk.remove_prefix(lf + 1);
  }
}

void DeviceListener::loop() {
  using Clock = std::chrono::steady_clock;
  int32_t restartMs = timing_.restartFirstMs;
  while (!*cancel_) {
    if (devices_.goIosReady()) {
      // The listener must see the same usbmuxd as the tools that list.
      ProcOptions options = devices_.toolOptions(devices_.knownEnv());
      options.cancel = cancel_;
      options.onOutput = [this](std::string_view chunk) { feed(chunk); };
      line_.clear();
      lineTooLong_ = false;
      const Clock::time_point began = Clock::now();
      running_ = true;
      changed_ = true;
      runProcess(pathFromUtf8(devices_.goIosPath()), {"listen"}, options);
      running_ = false;
      changed_ = true;
      // One that watched for a long while earns a quick restart; one that
      // keeps ending at once is given ever longer pauses.
      if (Clock::now() - began > std::chrono::milliseconds(timing_.restartMaxMs))
        restartMs = timing_.restartFirstMs;
    }
    if (!pause(restartMs)) return;
    restartMs = std::min(restartMs * 2, timing_.restartMaxMs);
  }
}
