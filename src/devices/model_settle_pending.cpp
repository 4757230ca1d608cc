#include <cmath>

#include "backend/backend.h"
#include "errors/app_error.h"
#include "model/model.h"
#include "platform/files.h"
#include "platform/json_fields.h"

namespace {

const char* const kLeftoverReason = "Установка прервана и не завершилась — деньги возвращены.";

// How a left-over entry is settled: "complete" once the phone accepted the
// app, "refund" before it was touched, "check" when cut short during the
// transfer (the phone's list decides); a paid fetch from the cabinet that
// did not deliver its file is refunded through its grant.
std::string settlementOf(const JSON& entry) {
  if (stringAt(entry, "kind") == "ipa_fetch") return "refund-fetch";
  const std::string stage = stringAt(entry, "stage");
  if (stage == "installed") return "complete";
  if (stage == "installing") return "check";
  return "refund";
}

// The half-fetched file of a fetch cut short. Only a ".tmp" companion is
// ever removed, whatever the journal says.
void removeFetchLeftover(const std::string& partial) {
  if (partial.ends_with(".tmp")) removeFile(partial);
}

}  // namespace

void Model::publishPendingSettlements() {
  JSON entries;
  try {
    entries = settlements.leftovers();
  } catch (...) {
    entries = JSON::array();
  }
  double refund = 0;
  bool known = true;
  for (const JSON& entry : entries) {
    if (settlementOf(entry) == "complete") continue;
    const JSON amount = entry.value("amount", JSON());
    if (amount.is_number())
      refund += amount.get<double>();
    else
      known = false;
  }
  JSON refundRub = nullptr;
  if (known)
    refundRub = refund == std::floor(refund) ? JSON(static_cast<int64_t>(refund)) : JSON(refund);
  set({{"pendingSettlements", {{"count", entries.size()}, {"refundRub", refundRub}}}});
}

void Model::settlePending() {
  if (backend.token().empty()) {
    publishPendingSettlements();
    return;
  }
  for (const JSON& entry : settlements.leftovers()) {
    const std::string id = stringAt(entry, "operation_id");
    std::string how = settlementOf(entry);
    const std::string bundleId = stringAt(entry, "bundle_id");
    if (how == "check")
      how = !bundleId.empty() &&
                    verifyInstalled(bundleId, stringAt(entry, "device_udid")) == "present"
                ? "complete"
                : "refund";
    std::string reason = stringAt(entry, "reason");
    if (reason.empty()) reason = kLeftoverReason;
    try {
      const JSON reply =
          how == "refund-fetch"
              ? backend.ipaDownloadCancel(stringAt(entry, "ipa_id"), stringAt(entry, "grant"))
          : how == "complete" ? backend.completeInstall(id, bundleId)
                              : backend.refundInstall(id, reason);
      if (how == "refund-fetch") removeFetchLeftover(stringAt(entry, "partial"));
      settlements.remove(id);
      log(how == "refund-fetch"
              ? "Zezaduv58: за прерванное скачивание из кабинета деньги возвращены на баланс."
          : how == "complete" ? "Zezaduv58: прерванная установка подтверждена на сервере."
                              : "Zezaduv58: за прерванную установку деньги возвращены на баланс.");
      if (reply.is_object() && reply.contains("balance") && emit)
        emit("balance", {{"balance", reply["balance"]}});
    } catch (const AppError& e) {
      if (e.httpStatus == 404 || e.httpStatus == 409) {
        // Unknown to the server, or already settled the other way: nothing
        // is held any more.
        if (how == "refund-fetch") removeFetchLeftover(stringAt(entry, "partial"));
        settlements.remove(id);
        log("Zezaduv58: сервер уже закрыл прерванную установку (" + std::string(e.what()) + ").");
        continue;
      }
      log("Zezaduv58: расчёт за прерванную установку отложен — " + std::string(e.what()));
      // Without a connection the rest would fail the same way.
      if (e.kind == "network") break;
    }
  }
  publishPendingSettlements();
}
