#include <sys/stat.h>

#include <cmath>
#include <ctime>

#include "backend/backend.h"
#include "devices/phone_copy.h"
#include "errors/app_error.h"
#include "model/model.h"
#include "platform/files.h"
#include "platform/json_fields.h"

namespace {

const char* const kLeftoverReason = "Установка прервана и не завершилась — деньги возвращены.";

// A reservation whose answer was lost may reach the server late; until then
// the server answers its refund with 404. Only after this long is such a
// 404 taken as "never reserved".
constexpr int64_t kUnknownGraceSeconds = 600;

std::string kindOf(const JSON& entry) {
  const std::string kind = stringAt(entry, "kind");
  return kind == "ipa_fetch" || kind == "ipa_save" ? kind : "install";
}

// How a left-over entry is settled: "complete" once the phone accepted the
// app, "refund" before it was touched, "check" when cut short during the
// transfer (the phone's list decides); a paid fetch from the cabinet that
// did not deliver its file is refunded through its grant, a cancelled save
// through its upload.
std::string settlementOf(const JSON& entry) {
  const std::string kind = kindOf(entry);
  if (kind == "ipa_fetch") return "refund-fetch";
  if (kind == "ipa_save") return "refund-save";
  const std::string stage = stringAt(entry, "stage");
  if (stage == "installed") return "complete";
  if (stage == "installing") return "check";
  return "refund";
}

// The half-fetched file of a fetch cut short: only our own ".tmp"
// companion, a plain file, is ever removed, whatever the journal says.
void removeFetchLeftover(const std::string& partial) {
  struct stat st {};
  if (!partial.ends_with(".ipa.tmp") || ::lstat(partial.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return;
  removeFile(partial);
}

std::string rub(const JSON& amount) {
  if (!amount.is_number()) return "";
  const double value = amount.get<double>();
  return value == std::floor(value) ? std::to_string(static_cast<int64_t>(value)) + " ₽"
                                    : amount.dump() + " ₽";
}

// What the user reads once a refund went through.
std::string refundedText(const std::string& kind, const JSON& amount) {
  const std::string sum = rub(amount);
  const std::string what = kind == "ipa_fetch"  ? "за скачивание из кабинета"
                           : kind == "ipa_save" ? "за сохранение в кабинет"
                                                : "за установку, которая не завершилась";
  return sum.empty() ? "Вернули деньги " + what + "." : "Вернули " + sum + " " + what + ".";
}

int64_t now() { return static_cast<int64_t>(std::time(nullptr)); }

// One left-over entry and its settlement call.
class Settlement {
 public:
  Settlement(Model& m, const JSON& entry)
      : m_(m), entry_(entry), id_(stringAt(entry, "operation_id")), how_(settlementOf(entry)) {}

  // Settles it; true when the entry is gone. Throws the AppError of a call
  // the service did not settle.
  bool run() {
    if (how_ == "check") how_ = checked();
    const JSON reply = call();
    finish(reply);
    return true;
  }

  // A refusal the service itself gave: the entry ends when it says the
  // operation is unknown or already settled the other way.
  bool refusedForGood(const AppError& e) {
    if (!e.serviceAnswer || (e.httpStatus != 404 && e.httpStatus != 409)) return false;
    if (e.httpStatus == 404 && how_ == "refund" && stringAt(entry_, "stage") == "reserving") {
      // The reservation may still be on its way to the server.
      const JSON since = entry_.value("unknown_since", JSON());
      if (!since.is_number_integer()) {
        m_.settlements.record({{"operation_id", id_}, {"unknown_since", now()}});
        return false;
      }
      if (now() - since.get<int64_t>() < kUnknownGraceSeconds) return false;
    }
    if (how_ == "refund-fetch") removeFetchLeftover(stringAt(entry_, "partial"));
    m_.settlements.remove(id_);
    m_.log("Zezaduv58: сервер уже закрыл эту операцию (" + std::string(e.what()) + ").");
    return true;
  }

 private:
  // A transfer cut short counts as an install only when the phone's list
  // proves it; otherwise it is refunded, and the log says why.
  std::string checked() {
    const JSON after =
        phoneCopy(m_.devices, stringAt(entry_, "bundle_id"), stringAt(entry_, "device_udid"));
    const std::string why =
        installUnproven(entry_.value("phone_before", JSON()), after, stringAt(entry_, "version"));
    if (why.empty()) return "complete";
    reason_ = kLeftoverReason;
    m_.log("Zezaduv58: прерванную установку не засчитываем — " + why + ".");
    return "refund";
  }

  JSON call() {
    if (how_ == "complete") return m_.backend.completeInstall(id_, stringAt(entry_, "bundle_id"));
    if (how_ == "refund-save") return m_.backend.ipaCancel(stringAt(entry_, "upload_id"));
    if (how_ == "refund-fetch") return cancelFetch();
    std::string reason = reason_.empty() ? stringAt(entry_, "reason") : reason_;
    if (reason.empty()) reason = kLeftoverReason;
    return m_.backend.refundInstall(id_, reason);
  }

  // A fetch whose start was never answered is found again by its key: the
  // service answers the grant it made (or a new one, cancelled at once,
  // when it ignores keys).
  JSON cancelFetch() {
    const std::string ipaId = stringAt(entry_, "ipa_id");
    std::string grant = stringAt(entry_, "grant");
    if (grant.empty()) {
      const std::string key = stringAt(entry_, "request_key");
      const JSON again = m_.backend.ipaDownloadStart(ipaId, key);
      grant = stringAt(again, "grant");
      keyHonoured_ = stringAt(again, "idempotency_key") == key;
      if (!entry_.value("amount", JSON()).is_number() && again.value("price", JSON()).is_number())
        entry_["amount"] = again["price"];
      if (grant.empty()) return again;
      m_.settlements.record(
          {{"operation_id", id_}, {"grant", grant}, {"amount", entry_["amount"]}});
    }
    return m_.backend.ipaDownloadCancel(ipaId, grant);
  }

  void finish(const JSON& reply) {
    if (how_ == "refund-fetch") removeFetchLeftover(stringAt(entry_, "partial"));
    m_.settlements.remove(id_);
    if (how_ == "complete") {
      m_.log("Zezaduv58: прерванная установка подтверждена на сервере.");
    } else if (how_ == "refund-fetch" && !keyHonoured_) {
      // The service did not recognise the fetch's key: what it refunded now
      // may be a new charge, and the first one may still stand.
      tell(
          "Сервер не подтвердил, прошла ли оплата прерванного скачивания из кабинета. Если "
          "баланс уменьшился, напишите в поддержку — мы вернём деньги.");
    } else {
      tell(refundedText(kindOf(entry_), entry_.value("amount", JSON())));
    }
    if (reply.is_object() && reply.contains("balance") && m_.emit)
      m_.emit("balance", {{"balance", reply["balance"]}});
  }

  void tell(const std::string& text) {
    m_.log("Zezaduv58: " + text);
    if (!m_.stateBool("isBusy")) m_.success(text);
  }

  Model& m_;
  JSON entry_;
  const std::string id_;
  std::string how_;
  std::string reason_;
  bool keyHonoured_ = true;
};

}  // namespace

void Model::publishPendingSettlements() {
  JSON entries;
  try {
    entries = settlements.leftovers();
  } catch (...) {
    entries = JSON::array();
  }
  const std::string account = backend.hasToken() ? backend.knownAccountId() : "";
  double refund = 0;
  bool known = true;
  int otherAccount = 0;
  JSON kinds = JSON::array();
  for (const char* kind : {"install", "ipa_save", "ipa_fetch"})
    for (const JSON& entry : entries)
      if (kindOf(entry) == kind) {
        kinds.push_back(kind);
        break;
      }
  for (const JSON& entry : entries) {
    const std::string owner = stringAt(entry, "account");
    if (!account.empty() && !owner.empty() && owner != account) ++otherAccount;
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
  // "kinds": what waits ("install", "ipa_save", "ipa_fetch"); "otherAccount":
  // how many entries belong to an account other than the signed-in one and
  // wait until that account signs in again.
  set({{"pendingSettlements",
        {{"count", entries.size()},
         {"refundRub", refundRub},
         {"kinds", kinds},
         {"otherAccount", otherAccount}}}});
}

void Model::settlePending(bool retryAnswered) {
  if (backend.token().empty()) {
    publishPendingSettlements();
    return;
  }
  const std::lock_guard pass(settleMutex_);
  try {
    const std::string account = backend.accountId();
    for (const JSON& entry : settlements.leftovers()) {
      const std::string id = stringAt(entry, "operation_id");
      const std::string owner = stringAt(entry, "account");
      // Another account's money: only its own session may settle it.
      if (!owner.empty() && owner != account) continue;
      // One answer, one send: what the service answered in this run waits
      // for the retry timer.
      if (!retryAnswered && settlements.answered(id)) continue;
      Settlement settlement(*this, entry);
      try {
        settlement.run();
      } catch (const AppError& e) {
        if (e.kind == "network" && e.httpStatus == 0) {
          log("Zezaduv58: расчёт за прерванную операцию отложен — " + std::string(e.what()));
          // Without a connection the rest would fail the same way.
          break;
        }
        if (settlement.refusedForGood(e)) continue;
        settlements.markAnswered(id);
        log("Zezaduv58: расчёт за прерванную операцию отложен — " + std::string(e.what()));
        if (e.kind == "unauthorized") break;
      }
    }
  } catch (const AppError& e) {
    log("Zezaduv58: расчёт за прерванные операции отложен — " + std::string(e.what()));
  }
  publishPendingSettlements();
}
