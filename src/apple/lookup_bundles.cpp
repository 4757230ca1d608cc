/*
 * Resolves App Store ids to bundle ids through the lookup service. lookupBundles cuts the ids into
 * slices of kLookupBatch and joins each slice into one comma-separated id query. It sends each
 * query as a GET to lookupEndpoint and passes each successful body to readBatch, which writes
 * found[trackId] = bundleId for every usable result. Entries already in found stay unless a result
 * writes over them.
 */
#include <map>
#include <vector>

#include "apple/lookup_service.h"
#include "backend/http_request.h"
#include "platform/json.h"
#include "platform/percent_encode.h"

namespace {

// Apple answers at most this many ids per request.
constexpr size_t kLookupBatch = 100;

// Joins ids[from, to) with commas: {"1","2","3"} with from 0 and to 2 gives "1,2", and an empty
// range gives "".
std::string joined(const std::vector<std::string>& ids, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    if (i > from) out += ',';
    out += ids[i];
  }
  return out;
}

// trackId as decimal text: a whole non-negative number, or nothing.
std::string trackIdText(const JSON& value) {
  // Unsigned is tried first. A negative integer, a float or a string gives empty text, which
  // readBatch treats as a skip.
  if (value.is_number_unsigned()) return std::to_string(value.get<uint64_t>());
  if (value.is_number_integer() && value.get<int64_t>() >= 0)
    return std::to_string(value.get<int64_t>());
  return {};
}

void readBatch(const std::string& body, std::map<std::string, std::string>& found) {
  // Exceptions are off, so a malformed body gives a value that fails is_object, and the batch adds
  // nothing.
  const JSON answer = JSON::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!answer.is_object()) return;
  auto results = answer.find("results");
  if (results == answer.end() || !results->is_array()) return;
  for (const JSON& entry : *results) {
    if (!entry.is_object()) continue;
    auto track = entry.find("trackId");
    auto bundle = entry.find("bundleId");
    if (track == entry.end() || bundle == entry.end() || !bundle->is_string()) continue;
    const std::string id = trackIdText(*track);
    if (!id.empty() && !bundle->get<std::string>().empty()) found[id] = bundle->get<std::string>();
  }
}

}  // namespace

void lookupBundles(const std::vector<std::string>& ids, const std::string& country,
                   std::map<std::string, std::string>& found, int32_t timeoutMs) {
  // With 250 ids the slices are [0,100), [100,200) and [200,250). An empty ids vector sends no
  // request.
  for (size_t from = 0; from < ids.size(); from += kLookupBatch) {
    const size_t to = std::min(ids.size(), from + kLookupBatch);
    std::string query = "id=" + joined(ids, from, to);
    if (!country.empty()) query += "&country=" + percentEncode(country);
    const HttpResponse r =
        httpRequest(lookupEndpoint() + "?" + query, "GET", {}, std::nullopt, timeoutMs);
    // A batch that fails leaves its ids unresolved.
    if (r.failed || r.status < 200 || r.status > 299) continue;
    readBatch(r.body, found);
  }
}
