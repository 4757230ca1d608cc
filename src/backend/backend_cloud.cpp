/*
 * Client calls for the cloud IPA cabinet: a purchase opens an upload, chunks are posted at byte
 * offsets, and complete asks the server to check the whole file. Chunk and complete build their
 * own headers and call httpRequest directly so they get the three-minute timeout, then pass the
 * raw response to answer. Cancel and the download start and cancel calls go through moneyCall;
 * download start also passes the caller's request key.
 */
#include "backend/backend.h"
#include "backend/http_request.h"

namespace {

// Chunks and the server's whole-file check take longer than a plain call.
constexpr int32_t kTransferTimeoutMs = 180000;

}  // namespace

JSON Backend::ipaPurchase(const JSON& body) { return request("ipa/purchase", "POST", body, true); }

JSON Backend::ipaChunk(const std::string& id, uint64_t offset, std::string_view data) {
  HttpHeaders headers = authHeaders();
  headers.emplace_back("Accept", "application/json");
  headers.emplace_back("Content-Type", "application/octet-stream");
  // No "100 Continue" round trip before each chunk.
  headers.emplace_back("Expect", "");
  // The offset tells the server where these bytes belong, e.g. the second 16777216-byte chunk is
  // sent with offset=16777216.
  const std::string path = "ipa/" + id + "/chunk?offset=" + std::to_string(offset);
  return answer("POST", path, httpRequest(apiUrl(path), "POST", headers, data, kTransferTimeoutMs),
                true);
}

JSON Backend::ipaComplete(const std::string& id) {
  HttpHeaders headers = authHeaders();
  headers.emplace_back("Accept", "application/json");
  headers.emplace_back("Content-Type", "application/json");
  const std::string path = "ipa/" + id + "/complete";
  return answer(
      "POST", path,
      httpRequest(apiUrl(path), "POST", headers, std::string_view("{}"), kTransferTimeoutMs), true);
}

JSON Backend::ipaCancel(const std::string& id) {
  return moneyCall("ipa/" + id + "/cancel", JSON::object());
}

JSON Backend::ipaList() { return request("ipa", "GET", std::nullopt, true); }

JSON Backend::ipaDownloadStart(const std::string& id, const std::string& requestKey) {
  return moneyCall("ipa/" + id + "/download/start", JSON::object(), requestKey);
}

JSON Backend::ipaDownloadCancel(const std::string& id, const std::string& grant) {
  return moneyCall("ipa/" + id + "/download/cancel", JSON{{"grant", grant}});
}
