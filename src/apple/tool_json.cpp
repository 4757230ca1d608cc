/*
 * Turns line-delimited JSON tool output into objects. jsonLines splits the text on newlines and
 * keeps the lines that are objects, and savedAccount picks the first of those with an email.
 * withoutDebugLines works on the raw text, dropping debug-level lines before anything is logged or
 * parsed.
 */
#include "apple/tool_json.h"

#include <string_view>

#include "platform/json_parse.h"

std::vector<JSON> jsonLines(const std::string& text) {
  std::vector<JSON> out;
  size_t start = 0;
  // The test uses <= so that text after the last newline is parsed too; for "a\n" the final empty
  // line parses to no object and is dropped.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Strips a CR so that CRLF output parses the same as LF output.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    JSON parsed = parseJson(line);
    if (parsed.is_object()) out.push_back(std::move(parsed));
    start = end + 1;
  }
  return out;
}

JSON savedAccount(const std::string& text) {
  for (const JSON& obj : jsonLines(text)) {
    auto it = obj.find("email");
    if (it != obj.end() && it->is_string() && it->get<std::string>().find('@') != std::string::npos)
      return obj;
  }
  return nullptr;
}

std::string jstr(const JSON& value) {
  return value.is_string() ? value.get<std::string>() : std::string();
}

std::string withoutDebugLines(const std::string& text) {
  // zerolog writes the level first: {"level":"debug",... (cmd/common.go,
  // pkg/log/logger.go). Any line that carries it goes, parsed or not.
  static constexpr std::string_view kDebug = "\"level\":\"debug\"";
  if (text.find(kDebug) == std::string::npos) return text;
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // Each kept line keeps its own newline, so the kept lines join back unchanged.
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string_view line(text.data() + start, end - start);
    if (line.find(kDebug) == std::string_view::npos) out.append(line);
    start = end;
  }
  return out;
}
