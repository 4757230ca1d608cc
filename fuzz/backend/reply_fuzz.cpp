// libFuzzer target: the handling of a server reply (status and body) by the
// backend core. Every reply ends as a value or as an AppError with a Russian
// message, never as a crash or another exception.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "backend/backend.h"
#include "errors/app_error.h"
#include "model/user_facing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  HttpResponse response;
  response.status = 100 + (data[0] | data[1] << 8) % 500;
  response.failed = data[0] == 0xFF;
  response.body.assign(reinterpret_cast<const char*>(data + 2), size - 2);
  for (const bool allowConflict : {false, true}) {
    try {
      const JSON result = Backend::handleResponse(response, allowConflict);
      (void)result.dump(-1, ' ', false, JSON::error_handler_t::replace);
    } catch (const AppError& e) {
      if (!hasCyrillic(e.what())) std::abort();
    }
  }
  return 0;
}
