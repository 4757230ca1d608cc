#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "backend/http_response.h"
#include "backend/store.h"
#include "platform/folders.h"
#include "platform/json.h"

// Client of the service's API: where it lives, the headers of a call, and
// how a reply becomes a JSON result or an AppError of kind "unauthorized",
// "network", "update" or "error". Also the account and wallet operations.
class Backend {
 public:
  // configDir is where "server.url" may override the API root.
  explicit Backend(Store& store, std::string configDir = executableDir());

  std::string apiUrl(const std::string& path) const;
  // Throws "unauthorized" when signed out.
  HttpHeaders authHeaders() const;
  // One call to the API; path is relative to the root and may carry a query.
  JSON request(const std::string& path, const std::string& method, const std::optional<JSON>& body,
               bool auth);
  static JSON handleResponse(const HttpResponse& response, bool allowConflict);
  // A POST that moves money (a reservation, a charge or its settlement): a
  // result only when the service answered 2xx with its own JSON object;
  // anything else is an AppError (a 2xx without that object or a 410 as a
  // lost answer of kind "network"). requestKey, when not empty, goes as the
  // "Idempotency-Key" header: a repeat with the same key is the same charge.
  JSON moneyCall(const std::string& path, const JSON& body, const std::string& requestKey = "");

  // Receives one line for every call the service did not answer as asked: the
  // path, the status or transport error, and the message shown; never the
  // token or a body. Set once at start-up, before any call.
  std::function<void(const std::string&)> logFailedCall;

  void saveToken(const std::string& token);
  std::string token() const;
  bool hasToken() const { return !token().empty(); }
  // The signed-in account as the service names it ("id" of "me", else its
  // "email"), asked once per session; "" when the service names neither.
  // Throws like request.
  std::string accountId();
  // The same, only when already known for this session; never calls.
  std::string knownAccountId() const;

  // Device sign-in: the page drives the polling.
  JSON loginStart();
  JSON loginPoll();
  void loginCancel();
  // Always drops the local session, whatever the server says.
  void logout();

  JSON me();
  JSON catalog();
  JSON announcement();
  JSON topUp(int quantity, const std::string& code);
  JSON redeemPromo(const std::string& code);
  JSON orderStatus(const std::string& orderId);

  // Carrier profiles: the service's search answer as it is, and the bytes
  // of one profile by its 16-hex id.
  JSON carrierSearch(const std::string& query);
  std::string carrierFile(const std::string& id);

  // Install billing: one reservation per install attempt, then exactly one
  // completion or refund with the same operation id.
  JSON reserveInstall(const JSON& body);
  // "bundle_id" is sent only when bundleId is not empty.
  JSON completeInstall(const std::string& operationId, const std::string& bundleId);
  // "error" is the reason cut to 900 bytes, sent only when not empty.
  JSON refundInstall(const std::string& operationId, const std::string& reason);
  JSON reportInstallFailure(const JSON& body);
  // {"keys": [...]} of the catalog apps recorded on that device; a malformed
  // udid answers an empty list without a request.
  JSON deviceInstalls(const std::string& udid);
  // Called after every call the server answered with success; set once at
  // start-up, before any request.
  std::function<void()> onAnswered;

  // Cloud cabinet: a paid purchase, then a resumable chunked upload. Chunk
  // and completion answers of 409 that carry "received" are results: the
  // offset the server holds.
  JSON ipaPurchase(const JSON& body);
  JSON ipaChunk(const std::string& id, uint64_t offset, std::string_view data);
  JSON ipaComplete(const std::string& id);
  JSON ipaCancel(const std::string& id);
  // Saved files and their paid fetches: a grant is charged by the server
  // and refunded by ipaDownloadCancel.
  JSON ipaList();
  // requestKey is the client's key of this one fetch: asked again with it,
  // the service answers the same grant without a second charge.
  JSON ipaDownloadStart(const std::string& id, const std::string& requestKey);
  JSON ipaDownloadCancel(const std::string& id, const std::string& grant);

 private:
  // handleResponse, with a failed call reported to logFailedCall.
  JSON answer(const std::string& method, const std::string& path, const HttpResponse& response,
              bool allowConflict);
  HttpHeaders requestHeaders(bool withBody, bool auth) const;
  void rememberAccount(const JSON& user);
  std::string pendingLoginId() const;
  void setPendingLoginId(const std::string& id);

  Store& store_;
  const std::string configDir_;
  // The page's request threads and the worker read and write these two.
  mutable std::mutex mutex_;
  std::string token_;
  std::string pendingLoginId_;
  // Whose session token_ is; cleared with every new token.
  std::string accountId_;
};
