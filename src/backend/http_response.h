#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Request header lines, sent in list order as "name: value".
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Outcome of one request. An HTTP error status is not a failure: failed is
// set only when no HTTP response was obtained.
struct HttpResponse {
  int32_t status = 0;
  std::string body;
  bool failed = false;
  std::string error;
};
