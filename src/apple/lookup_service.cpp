/*
 * Finds the package size the lookup service reports for one app. lookupExpectedSize builds the URL
 * from lookupEndpoint and lookupQuery; lookupEndpoint uses the environment override when it is set
 * and the build-time address otherwise. It sends one GET and reads fileSizeBytes from the first
 * result only. sizeValue accepts numbers or digit strings and turns away zero, negatives and
 * anything above 2^40 bytes.
 */
#include "apple/lookup_service.h"

#include "apple/store_id.h"
#include "backend/http_request.h"
#include "platform/env_var.h"
#include "platform/json.h"
#include "platform/json_parse.h"
#include "platform/percent_encode.h"

namespace {

// No App Store package comes near this; a larger figure is a broken answer.
constexpr uint64_t kLargestPlausibleSize = uint64_t{1} << 40;

// A JSON number or a string of decimal digits; nothing for anything else,
// a negative or fractional number, or a figure beyond any real package.
std::optional<uint64_t> sizeValue(const JSON& v) {
  // Each accepted branch only fills size; the one check at the end then rejects 0 and anything
  // over kLargestPlausibleSize.
  uint64_t size = 0;
  if (v.is_number_unsigned()) {
    size = v.get<uint64_t>();
  } else if (v.is_number_integer()) {
    if (v.get<int64_t>() < 0) return std::nullopt;
    size = static_cast<uint64_t>(v.get<int64_t>());
  } else if (v.is_number_float()) {
    const double d = v.get<double>();
    // !(d >= 0.0) also rejects NaN. The cast truncates, so 12.7 becomes 12.
    if (!(d >= 0.0) || d > static_cast<double>(kLargestPlausibleSize)) return std::nullopt;
    size = static_cast<uint64_t>(d);
  } else if (v.is_string() && isAppStoreId(v.get<std::string>())) {
    const std::string digits = v.get<std::string>();
    // A string longer than 15 characters is refused before stoull, so the conversion stays far
    // inside uint64_t; the 2^40 check below still applies.
    if (digits.size() > 15) return std::nullopt;
    size = std::stoull(digits);
  } else {
    return std::nullopt;
  }
  if (size == 0 || size > kLargestPlausibleSize) return std::nullopt;
  return size;
}

}  // namespace

std::string lookupEndpoint() {
  const std::string overridden = envVar("ZEZADUV58_LOOKUP_URL");
  return overridden.empty() ? std::string(ZZ_LOOKUP_URL) : overridden;
}

std::string lookupQuery(const std::string& id) {
  return isAppStoreId(id) ? "id=" + id : "bundleId=" + percentEncode(id);
}

std::optional<uint64_t> lookupExpectedSize(const std::string& id, int32_t timeoutMs) {
  const HttpResponse r =
      httpRequest(lookupEndpoint() + "?" + lookupQuery(id), "GET", {}, std::nullopt, timeoutMs);
  if (r.failed || r.status < 200 || r.status > 299) return std::nullopt;
  const JSON body = parseJson(r.body);
  if (!body.is_object()) return std::nullopt;
  auto results = body.find("results");
  // An empty results array, as for an unknown id, gives nothing.
  if (results == body.end() || !results->is_array() || results->empty()) return std::nullopt;
  const JSON& first = (*results)[0];
  if (!first.is_object()) return std::nullopt;
  auto size = first.find("fileSizeBytes");
  if (size == first.end()) return std::nullopt;
  return sizeValue(*size);
}
