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

// The name member of a JSON object line. go-ios prints {"devicename": …}
// through encoding/json (main.go, printDeviceName), which escapes "&", "<",
// ">" and quotes: only a JSON decoder gives the name back as the phone has it.
std::string decodedName(const std::string& line) {
  const size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string::npos || line[first] != '{') return {};
  const JSON value = JSON::parse(line.substr(first), nullptr, false);
  if (!value.is_object()) return {};
  for (const auto& [key, member] : value.items())
    if (lowerAscii(key) == "devicename" && member.is_string() && !member.get<std::string>().empty())
      return member.get<std::string>();
  return {};
}

std::string jsonDeviceName(const std::string& text) {
  try {
    static const std::regex pattern("\"deviceName\"\\s*:\\s*\"([^\"]+)\"", std::regex::icase);
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(start, end - start);
      if (std::string name = decodedName(line); !name.empty()) return name;
      // A member inside a line that is not JSON as a whole.
      if (end - start <= kMaxNameLine) {
        std::smatch m;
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
    // A JSON object line is go-ios's answer, read above or empty.
    if (!line.empty() && line.front() != '{' && !isLogLine(line) && !looksLikeToolError(line))
      candidate = line;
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
