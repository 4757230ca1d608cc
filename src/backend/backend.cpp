/*
 * Sends API calls and turns their replies into JSON results or AppErrors. request and moneyCall
 * build the headers, serialise the body and make one HTTP call. answer passes the reply to
 * handleResponse, reports failures to logFailedCall and calls onAnswered after a success. mutex_
 * guards the token and the pending sign-in id because several threads read and write them; token_
 * starts from the store, and saveToken writes both.
 */
#include "backend/backend.h"

#include "backend/api_root.h"
#include "backend/error_message.h"
#include "backend/http_request.h"
#include "errors/app_error.h"
#include "model/user_facing.h"
#include "platform/json_parse.h"
#include "platform/machine.h"

namespace {

const char* const kSessionExpired = "Сессия Zezaduv58 истекла. Войдите снова.";

bool isObjectWith(const JSON& value, const char* key) {
  return value.is_object() && value.contains(key);
}

// The support line of a failed call; the query is left out (it may carry codes).
std::string failedCallLine(const std::string& method, const std::string& path,
                           const HttpResponse& response, const std::string& shown) {
  const std::string reason =
      response.failed ? "нет ответа: " + response.error : "код " + std::to_string(response.status);
  return "Zezaduv58: запрос к серверу " + method + " " + path.substr(0, path.find('?')) +
         " не выполнен (" + reason + "); показано: " + shown;
}

// An error built from a reply the server sent: its status travels along,
// so a caller can tell a refusal from a lost answer.
AppError refusal(const std::string& message, const std::string& kind, int status,
                 const JSON& parsed) {
  // serviceAnswer is true only when the body parsed to a JSON object, that is, when the service
  // itself replied.
  AppError e(message, kind);
  e.httpStatus = status;
  e.serviceAnswer = parsed.is_object();
  return e;
}

const char* const kLostAnswer =
    "Нет связи с сервером Zezaduv58. Проверьте подключение к интернету.";

}  // namespace

// The token is taken from the store once; later changes go through saveToken.
Backend::Backend(Store& store, std::string configDir)
    : store_(store), configDir_(std::move(configDir)), token_(store.token()) {}

std::string Backend::apiUrl(const std::string& path) const { return apiRoot(configDir_) + path; }

std::string Backend::token() const {
  std::lock_guard lock(mutex_);
  return token_;
}

void Backend::saveToken(const std::string& token) {
  {
    std::lock_guard lock(mutex_);
    // A different token means a different session, so the cached account id is dropped; saving the
    // same token keeps it.
    if (token != token_) accountId_.clear();
    token_ = token;
  }
  store_.setToken(token);
}

std::string Backend::pendingLoginId() const {
  std::lock_guard lock(mutex_);
  return pendingLoginId_;
}

void Backend::setPendingLoginId(const std::string& id) {
  std::lock_guard lock(mutex_);
  pendingLoginId_ = id;
}

HttpHeaders Backend::authHeaders() const {
  const std::string current = token();
  if (current.empty()) throw AppError(kSessionExpired, "unauthorized");
  return {{"Authorization", "Token " + current}, {"X-Platform", platformTag()}};
}

HttpHeaders Backend::requestHeaders(bool withBody, bool auth) const {
  HttpHeaders headers = {
      {"Accept", "application/json"}, {"X-Platform", platformTag()}, {"X-Icon-Fmt", "url"}};
  if (withBody) headers.emplace_back("Content-Type", "application/json");
  if (auth) {
    const std::string current = token();
    // When signed out, an authenticated call fails here as unauthorized before any network request
    // is made.
    if (current.empty()) throw AppError(kSessionExpired, "unauthorized");
    headers.emplace_back("Authorization", "Token " + current);
  }
  return headers;
}

JSON Backend::request(const std::string& path, const std::string& method,
                      const std::optional<JSON>& body, bool auth) {
  const HttpHeaders headers = requestHeaders(body.has_value(), auth);
  std::optional<std::string> payload;
  // Invalid UTF-8 in strings is replaced, so dump does not throw.
  if (body) payload = body->dump(-1, ' ', false, JSON::error_handler_t::replace);
  return answer(method, path, httpRequest(apiUrl(path), method, headers, payload, 30000), false);
}

JSON Backend::moneyCall(const std::string& path, const JSON& body, const std::string& requestKey) {
  HttpHeaders headers = requestHeaders(true, true);
  if (!requestKey.empty()) headers.emplace_back("Idempotency-Key", requestKey);
  const std::string payload = body.dump(-1, ' ', false, JSON::error_handler_t::replace);
  const HttpResponse response = httpRequest(apiUrl(path), "POST", headers, payload, 30000);
  // Parsing without exceptions gives a discarded value for a non-JSON body; that value is not an
  // object, so it fails the check below.
  const JSON parsed = response.failed || response.body.empty()
                          ? JSON()
                          : JSON::parse(response.body, nullptr, false);
  // Only the service's own answer settles money: a success without its JSON
  // object (a proxy's page, an empty body) or a "gone" reply says nothing
  // about what the server did, so it counts as a lost answer.
  const bool success = response.status >= 200 && response.status <= 299;
  // For example, a 200 carrying an HTML page, or a 410, throws kind network with its status; a 200
  // carrying an object, or a 402, goes on to answer.
  if (!response.failed && ((success && !parsed.is_object()) || response.status == 410)) {
    AppError lost(kLostAnswer, "network");
    lost.httpStatus = response.status;
    if (logFailedCall)
      logFailedCall(failedCallLine("POST", path, response, "ответ не от сервиса Zezaduv58"));
    throw lost;
  }
  return answer("POST", path, response, false);
}

JSON Backend::answer(const std::string& method, const std::string& path,
                     const HttpResponse& response, bool allowConflict) {
  JSON result;
  try {
    result = handleResponse(response, allowConflict);
  } catch (const AppError& e) {
    // The error is logged, then rethrown unchanged, and onAnswered is not called.
    if (logFailedCall) logFailedCall(failedCallLine(method, path, response, e.what()));
    throw;
  }
  if (onAnswered) onAnswered();
  return result;
}

JSON Backend::handleResponse(const HttpResponse& response, bool allowConflict) {
  if (response.failed) throw AppError(kLostAnswer, "network");
  const JSON body = response.body.empty() ? JSON() : parseJson(response.body);
  // A body that is not JSON parses to a discarded value; it counts as null.
  const JSON parsed = body.is_discarded() ? JSON() : body;
  const int status = response.status;
  // Order matters: a 409 with "received" is a result only where the caller allows it, and a 410
  // with an object is returned before the status checks, so neither becomes an error.
  if (status == 409 && allowConflict && isObjectWith(parsed, "received")) return parsed;
  if (status == 410 && parsed.is_object()) return parsed;
  // 426 is checked before success; userFacing chooses between the service's message and the
  // built-in update text.
  if (status == 426)
    throw refusal(
        userFacing(errorMessage(parsed),
                   "Обновите приложение Zezaduv58 до последней версии, чтобы продолжить."),
        "update", status, parsed);
  if (status >= 200 && status <= 299) return parsed;
  if (status == 429)
    throw refusal("Слишком много запросов подряд. Подождите пару минут и попробуйте снова.",
                  "error", status, parsed);
  // 401 always gives the fixed session-expired message and kind unauthorized.
  if (status == 401) throw refusal(kSessionExpired, "unauthorized", status, parsed);
  // For example, 404 gives the fallback that quotes the code, while any status of 500 or more
  // gives the other fallback, which has no code.
  const std::string fallback =
      status < 500 ? "Сервер Zezaduv58 не смог выполнить запрос (код " + std::to_string(status) +
                         "). Попробуйте ещё раз."
                   : "Сервер Zezaduv58 временно недоступен. Попробуйте через пару минут.";
  throw refusal(userFacing(errorMessage(parsed), fallback), "error", status, parsed);
}
