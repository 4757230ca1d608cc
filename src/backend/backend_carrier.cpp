#include "backend/backend.h"
#include "backend/http_request.h"
#include "errors/app_error.h"
#include "platform/percent_encode.h"

namespace {

constexpr int32_t kProfileTimeoutMs = 180000;
// Apple's profiles are a few hundred kilobytes; anything near the reply cap
// is not one.
constexpr size_t kMaxProfileBytes = 33554431;

const char* const kPickFromList = "Выберите профиль из списка.";
const char* const kDamagedProfile = "Сервер прислал повреждённый профиль. Попробуйте ещё раз.";

bool validProfileId(const std::string& id) {
  if (id.size() != 16) return false;
  for (const char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Statuses the request core has its own answer for: the session, the app
// version and the request rate.
bool coreAnswersStatus(int32_t status) { return status == 401 || status == 426 || status == 429; }

}  // namespace

JSON Backend::carrierSearch(const std::string& query) {
  return request("carrier/search?q=" + percentEncode(query), "GET", std::nullopt, true);
}

std::string Backend::carrierFile(const std::string& id) {
  if (!validProfileId(id)) throw AppError(kPickFromList, "error");
  HttpHeaders headers = authHeaders();
  headers.emplace_back("Accept", "application/octet-stream");
  HttpResponse response =
      httpRequest(apiUrl("carrier/file/" + id), "GET", headers, std::nullopt, kProfileTimeoutMs);
  if (response.failed)
    throw AppError("Нет связи с сервером Zezaduv58. Проверьте подключение к интернету.", "network");
  if (response.status != 200) {
    if (coreAnswersStatus(response.status)) handleResponse(response, false);
    throw AppError("Сервер Zezaduv58 не отдал профиль. Попробуйте ещё раз.", "error");
  }
  if (response.body.empty() || response.body.size() > kMaxProfileBytes)
    throw AppError(kDamagedProfile, "error");
  return std::move(response.body);
}
