#pragma once

#include <stdexcept>
#include <string>

// A reportable failure. Its text is what the user may see (when Russian);
// kind is the machine-readable class the page reacts to; detail carries
// diagnostics for the operation log.
class AppError : public std::runtime_error {
 public:
  explicit AppError(const std::string& message, std::string kind = "", bool flag = false)
      : std::runtime_error(message), kind(std::move(kind)), flag(flag) {}

  std::string kind;
  std::string detail;
  bool flag = false;
  // The HTTP status of the server's refusal; 0 when no reply was read.
  int httpStatus = 0;
  // The refusal came with a JSON object body, as the service itself
  // answers; a proxy's HTML page or an empty body leaves it false.
  bool serviceAnswer = false;
};
