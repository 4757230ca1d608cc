// libFuzzer target: the parse of JSON text that comes from outside (page
// messages, the meta file, tool output lines) on arbitrary bytes. Whatever
// parses can be copied and printed (nesting is bounded), and a page message
// is checked the way the bridge checks it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "apple/tool_json.h"
#include "platform/json_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const JSON value = parseJson(text);
  if (!value.is_discarded()) {
    const JSON copy = value;
    const std::string printed = copy.dump(-1, ' ', false, JSON::error_handler_t::replace);
    // What was printed parses back to the same value.
    if (parseJson(printed) != copy) std::abort();
    if (value.is_object()) {
      auto channel = value.find("channel");
      if (channel != value.end() && channel->is_string()) (void)channel->get<std::string>();
    }
  }
  // Tool output: one JSON object per line.
  for (const JSON& line : jsonLines(std::string(text))) (void)line.dump(2);
  (void)savedAccount(std::string(text));
  return 0;
}
