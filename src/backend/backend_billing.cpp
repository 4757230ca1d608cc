/*
 * Wraps the install-billing calls. Reserve, complete and refund go through moneyCall with small
 * JSON bodies, while failure reports and the device install list go through request. Free-text
 * reasons are cut to 900 bytes on a UTF-8 boundary before sending. A udid is checked before it
 * goes into the query string, and a rejected one yields an empty key list without contacting the
 * server.
 */
#include "backend/backend.h"
#include "backend/error_message.h"

namespace {

// What the service keeps from a free-text reason.
constexpr size_t kReasonLimit = 900;

bool validUdid(const std::string& udid) {
  if (udid.empty() || udid.size() > 80) return false;
  for (const char c : udid) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

JSON completionBody(const std::string& operationId, const std::string& bundleId) {
  JSON body = {{"operation_id", operationId}};
  if (!bundleId.empty()) body["bundle_id"] = bundleId;
  return body;
}

JSON refundBody(const std::string& operationId, const std::string& reason) {
  JSON body = {{"operation_id", operationId}};
  if (!reason.empty()) body["error"] = utf8Prefix(reason, kReasonLimit);
  return body;
}

}  // namespace

JSON Backend::reserveInstall(const JSON& body) { return moneyCall("consume/", body); }

JSON Backend::completeInstall(const std::string& operationId, const std::string& bundleId) {
  return moneyCall("consume/complete/", completionBody(operationId, bundleId));
}

JSON Backend::refundInstall(const std::string& operationId, const std::string& reason) {
  return moneyCall("consume/refund/", refundBody(operationId, reason));
}

JSON Backend::reportInstallFailure(const JSON& body) {
  // Works on a copy so the caller's body keeps its full error text; a non-object body or a
  // non-string error goes out unchanged.
  JSON sent = body;
  if (sent.is_object())
    if (auto it = sent.find("error"); it != sent.end() && it->is_string())
      *it = utf8Prefix(it->get<std::string>(), kReasonLimit);
  return request("install/failed/", "POST", sent, true);
}

JSON Backend::deviceInstalls(const std::string& udid) {
  if (!validUdid(udid)) return {{"keys", JSON::array()}};
  return request("installs/device?udid=" + udid, "GET", std::nullopt, true);
}
