#include <regex>

#include "devices/devices.h"
#include "errors/tool_output.h"
#include "platform/trim_space.h"

namespace {

constexpr int32_t kGoIosNameTimeoutMs = 12000;
constexpr int32_t kInfoTimeoutMs = 15000;

// std::regex recurses per byte a repetition consumes; a name member sits on
// a short line, so longer lines are not searched.
constexpr size_t kMaxNameLine = 4096;

std::string jsonDeviceName(const std::string& text) {
  try {
    static const std::regex pattern("\"deviceName\"\\s*:\\s*\"([^\"]+)\"", std::regex::icase);
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      if (end - start <= kMaxNameLine) {
        std::smatch m;
        const std::string line = text.substr(start, end - start);
        if (std::regex_search(line, m, pattern) && m[1].matched) return m[1].str();
      }
      start = end + 1;
    }
  } catch (...) {
  }
  return {};
}

bool isLogLine(const std::string& line) {
  const std::string lower = lowerAscii(line);
  return has(lower, "level=") || has(lower, "\"level\"") || has(lower, "timestamp") ||
         has(lower, "msg=");
}

// The last line that is neither a log line nor an error: go-ios prints the
// plain name after its log output.
std::string lastPlainLine(const std::string& text) {
  std::string candidate;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = trimSpace(text.substr(start, end - start));
    if (!line.empty() && !isLogLine(line) && !looksLikeToolError(line)) candidate = line;
    start = end + 1;
  }
  return candidate;
}

}  // namespace

std::string Devices::deviceName(const std::string& udid) const {
  const std::lock_guard calls(callMutex_);
  if (goIosReady()) {
    const std::string goIos = goIosPath();
    std::vector<std::string> args = {"devicename"};
    if (!udid.empty()) args.push_back("--udid=" + udid);
    const ProcResult r = run(goIos, args, kGoIosNameTimeoutMs, {});
    const std::string output = trimSpace(r.output);
    std::string candidate = jsonDeviceName(output);
    if (candidate.empty()) candidate = lastPlainLine(output);
    if (!candidate.empty() && r.exitCode == 0) return candidate;
  }

  std::vector<std::string> args;
  if (!udid.empty()) args = {"-u", udid};
  args.insert(args.end(), {"-k", "DeviceName"});
  const ProcResult r = run(tool("ideviceinfo"), args, kInfoTimeoutMs, knownEnv());
  std::string line = trimSpace(r.output);
  if (size_t lf = line.find('\n'); lf != std::string::npos) line = trimSpace(line.substr(0, lf));
  if (r.exitCode == 0 && !looksLikeToolError(line)) return line.empty() ? "iPhone" : line;
  return {};
}
