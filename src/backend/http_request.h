#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "backend/http_response.h"

// Largest response body httpRequest keeps in memory.
inline constexpr size_t kMaxResponseBody = 33554432;

// One blocking request with the whole reply kept in memory. "HEAD" sends no
// body back; a timeout of 0 or less means 30 seconds. The body is sent from
// the caller's bytes, never copied (upload chunks are large). Never throws
// for a network or HTTP failure.
HttpResponse httpRequest(const std::string& url, const std::string& method,
                         const HttpHeaders& headers, const std::optional<std::string_view>& body,
                         int32_t timeoutMs);
