// Faults armed by tests: for the next N matching calls answer a given
// status and body, cut the body after some bytes, or stall mid-body.
#pragma once

#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace refsvc {

using JSON = nlohmann::json;

struct Fault {
  std::string method;  // empty: any method
  std::string path;    // pattern, '*' matches any run of characters
  int remaining = 1;
  int status = 0;  // non-zero: answer this status and body instead of the handler
  std::string body;
  std::string contentType = "application/json";
  int64_t closeAfter = -1;  // >= 0: close the connection after this many body bytes
  double stallSeconds = 0;  // > 0: pause this long once stallAfter body bytes are sent
  int64_t stallAfter = 0;

  bool shapesBody() const { return closeAfter >= 0 || stallSeconds > 0; }
  JSON toJson() const;
  // Throws std::invalid_argument for a malformed description.
  static Fault fromJson(const JSON& j);
};

// '*' matches any sequence of characters (also an empty one).
bool globMatch(const std::string& pattern, const std::string& text);

class Faults {
 public:
  void arm(Fault fault);
  void clear();
  JSON list();
  // The first armed fault matching the call; counts one use of it.
  std::optional<Fault> take(const std::string& method, const std::string& path);

 private:
  std::mutex mu_;
  std::vector<Fault> armed_;
};

}  // namespace refsvc
