#include "backend/backend.h"
#include "backend/store.h"
#include "devices/devices.h"
#include "devices/ipa_reader.h"
#include "devices/phone_copy.h"
#include "errors/app_error.h"
#include "errors/tool_messages.h"
#include "model/model.h"
#include "model/user_facing.h"
#include "platform/files.h"
#include "platform/json_fields.h"
#include "platform/uuid.h"

namespace {

const char* const kNothingToInstall = "Сначала скачайте приложение и выберите iPhone.";
const char* const kSignInFirst = "Войдите в Zezaduv58 перед установкой.";
const char* const kNoInstallTools =
    "Компоненты для установки на iPhone не найдены. Переустановите Zezaduv58.";
const char* const kPaymentLater = "Оплата будет подтверждена автоматически.";
const char* const kInstallFallback =
    "Не удалось установить приложение на iPhone. Держите телефон разблокированным и попробуйте "
    "ещё раз.";

JSON deviceWithId(const JSON& devices, const std::string& udid) {
  if (udid.empty() || !devices.is_array()) return nullptr;
  for (const JSON& device : devices)
    if (stringAt(device, "id") == udid) return device;
  return nullptr;
}

// The reply's balance as the log shows it; 0 when the reply has none.
std::string balanceText(const JSON& reply) {
  if (reply.is_object())
    if (auto it = reply.find("balance"); it != reply.end()) return it->dump();
  return "0";
}

// The service itself refused the settlement for good: it does not know the
// operation, or it was already settled the other way. The same status from
// anything else (a proxy's page) is a lost answer.
bool settledForGood(const AppError& e) {
  return e.serviceAnswer && (e.httpStatus == 404 || e.httpStatus == 409);
}

// The reservation may have been taken although the service's own answer
// did not come back (nothing, a server failure, a proxy's page).
bool reservationUncertain(const AppError& e) {
  return e.kind == "network" || e.httpStatus >= 500 || (e.httpStatus != 0 && !e.serviceAnswer);
}

// One run of the install flow: the operation's id and how far it got.
class InstallRun {
 public:
  InstallRun(Model& model, std::string appKey, std::string appName, std::string appId)
      : m_(model),
        appKey_(std::move(appKey)),
        appName_(std::move(appName)),
        appId_(std::move(appId)),
        prepaid_(model.prepaidInstall) {}

  bool run() {
    ipa_ = m_.stateString("downloadedIPA");
    udid_ = m_.stateString("selectedDeviceID");
    device_ = deviceWithId(m_.stateValue("devices"), udid_);
    if (ipa_.empty() || device_.is_null() || m_.stateBool("isBusy")) {
      m_.failure(kNothingToInstall);
      return false;
    }
    if (m_.backend.token().empty()) {
      m_.failure(kSignInFirst);
      return false;
    }
    m_.set({{"isBusy", true}});
    m_.working(prepaid_ ? "Готовим установку…" : "Проверяем баланс…");
    operationId_ = newUuid();
    try {
      install();
    } catch (const AppError& e) {
      fail(e.what());
    } catch (const std::exception& e) {
      fail(e.what());
    } catch (...) {
      fail("");
    }
    finish();
    return installed_ && !failed_;
  }

 private:
  void install() {
    readInfo();
    if (prepaid_)
      m_.log("Zezaduv58: установка сохранённого файла — без списания.");
    else
      reserve();

    m_.working("Устанавливаем приложение на iPhone…");
    // What the phone held before, so that a run cut short during the
    // transfer is confirmed only when the list proves this install.
    if (journaled_)
      journal({{"phone_before", phoneCopy(m_.devices, infoRead_ ? info_.bundleId : "", udid_)},
               {"version", info_.version}});
    m_.log("Zezaduv58: передаём IPA на " + deviceName("iPhone") + "…");
    journal({{"stage", "installing"}});
    const JSON result = m_.devices.install(ipa_, udid_);
    const std::string output = stringAt(result, "output");
    if (!output.empty()) m_.log(output);
    if (!boolAt(result, "ok")) {
      const std::string message = stringAt(result, "error") == "no-tools"
                                      ? std::string(kNoInstallTools)
                                      : friendlyToolError(output, kInstallFallback);
      throw AppError(message, "error");
    }
    installed_ = true;
    try {
      journal({{"stage", "installed"}});
    } catch (const AppError&) {
      // Cut short now, the entry still names the install: a later
      // settlement finds the app on the phone and completes it.
    }

    if (infoRead_ && !info_.bundleId.empty()) logVerification();
    if (!prepaid_) confirm();
    report();
  }

  // Read before the install, so that the journal can name the bundle the
  // phone is checked for if this run is cut short.
  void readInfo() {
    const JSON known = m_.stateValue("downloadedIPAInfo");
    if (known.is_object()) {
      info_.bundleId = stringAt(known, "bundleID");
      info_.displayName = stringAt(known, "displayName");
      info_.version = stringAt(known, "version");
      infoRead_ = true;
    } else {
      info_ = readIpa(ipa_);
      infoRead_ = info_.ok;
    }
  }

  void reserve() {
    // On disk before the server can take any money.
    // Whose money it is: only this account's session may settle it.
    const std::string account = m_.backend.accountId();
    m_.settlements.record({{"operation_id", operationId_},
                           {"kind", "install"},
                           {"account", account},
                           {"stage", "reserving"},
                           {"app_key", appKey_},
                           {"app_name", appName_},
                           {"bundle_id", infoRead_ ? info_.bundleId : ""},
                           {"device_udid", udid_},
                           {"amount", nullptr},
                           {"reason", ""}});
    journaled_ = true;
    m_.log("Zezaduv58: резервируем одну установку на балансе…");
    JSON reply;
    try {
      reply = m_.backend.reserveInstall({{"operation_id", operationId_},
                                         {"app_key", appKey_},
                                         {"app_name", appName_},
                                         {"app_id", appId_},
                                         {"device_name", deviceName("")},
                                         {"device_udid", udid_},
                                         {"platform", "win"}});
    } catch (const AppError& e) {
      // A refusal reserved nothing; a lost answer may hide a reservation,
      // which the journal refunds later (an unknown one ends with 404).
      if (!reservationUncertain(e)) forget();
      throw;
    }
    reserved_ = true;
    emitBalance(reply);
    m_.log("Zezaduv58: установка зарезервирована, остаток — " + balanceText(reply) + ".");
    const JSON price = reply.is_object() ? reply.value("price", JSON()) : JSON();
    journal({{"stage", "reserved"}, {"amount", price.is_number() ? price : JSON()}});
  }

  void logVerification() {
    const std::string answer = m_.verifyInstalled(info_.bundleId, udid_);
    if (answer == "present")
      m_.log("Zezaduv58: iPhone подтвердил наличие " + info_.bundleId + ".");
    else if (answer == "absent")
      m_.log("Zezaduv58: перепроверка не нашла «" + info_.displayName +
             "» в списке (возможно, «Экранное время» или список ещё не обновился). Установка "
             "выполнена.");
    else
      m_.log("Zezaduv58: не удалось перепроверить список приложений на iPhone.");
  }

  // The app is on the phone whatever the server answers: a confirmation
  // that does not go through is tried once more without the bundle id,
  // then left to the journal, and the install still counts as done.
  void confirm() {
    JSON reply;
    try {
      reply = m_.backend.completeInstall(operationId_, infoRead_ ? info_.bundleId : "");
    } catch (const AppError& first) {
      m_.log("Zezaduv58: сервер не подтвердил установку (" + std::string(first.what()) +
             "); повторяем.");
      if (settledForGood(first)) return forget();
      try {
        reply = m_.backend.completeInstall(operationId_, "");
      } catch (const AppError& second) {
        if (settledForGood(second)) return forget();
        paymentPending_ = true;
        m_.log("Zezaduv58: подтверждение оплаты отложено — " + std::string(second.what()) +
               "; повторим автоматически.");
        return;
      }
    }
    confirmed_ = true;
    forget();
    emitBalance(reply);
    invite_ = reply.is_object() && boolAt(reply, "show_developer_invite");
  }

  void report() {
    m_.log("Zezaduv58: приложение успешно установлено.");
    // The page reads "lastInstall" to offer no second paid install of what
    // is already on the phone; "paymentPending" while the journal still
    // has to confirm it.
    m_.set({{"lastInstall",
             {{"bundleID", infoRead_ ? info_.bundleId : ""},
              {"deviceID", udid_},
              {"paymentPending", paymentPending_}}}});
    const std::string later = paymentPending_ ? std::string(" ") + kPaymentLater : "";
    if (!infoRead_) {
      m_.success("Готово — приложение установлено на iPhone." + later);
    } else {
      m_.log("Zezaduv58: на iPhone оно называется «" + info_.displayName + "» (" + info_.bundleId +
             ").");
      if (appKey_ != "manual" && ipaDisguised(info_, appName_))
        m_.success("Готово. На iPhone ищите значок «" + info_.displayName + "» — «" + appName_ +
                   "» установлено под этим именем." + later);
      else
        m_.success("Готово — «" + info_.displayName + "» установлено на iPhone." + later);
    }
    if (prepaid_) {
      removeFile(ipa_);
      m_.set({{"downloadedIPA", nullptr}, {"downloadedIPAInfo", nullptr}});
      m_.log("Zezaduv58: установочный файл удалён с компьютера.");
    }
  }

  void fail(const std::string& message) {
    failed_ = true;
    m_.log("Zezaduv58: ошибка установки — " + message);
    if (reserved_ && !installed_) {
      refund(userFacing(message, kGenericFailure));
    } else if (reserved_ && installed_ && !confirmed_) {
      settle([&] { return m_.backend.completeInstall(operationId_, ""); });
    } else if (!reserved_ && prepaid_) {
      m_.reportFailure("install", appKey_, appName_, appId_, message);
    }
    m_.failure(message);
  }

  void refund(const std::string& reason) {
    try {
      journal({{"stage", "refunding"}, {"reason", reason}});
    } catch (const AppError&) {
      // The entry still says the install never reached the phone: a later
      // settlement refunds it as well.
    }
    const JSON reply = settle([&] { return m_.backend.refundInstall(operationId_, reason); });
    m_.log("Zezaduv58: установка не выполнена — возвращаем на баланс, остаток — " +
           balanceText(reply) + ".");
  }

  // One settlement call of the failure path. An answer ends the journal
  // entry; a lost one leaves it for the next settlement.
  template <typename Call>
  JSON settle(Call call) {
    try {
      JSON reply = call();
      forget();
      emitBalance(reply);
      return reply;
    } catch (const AppError& e) {
      if (settledForGood(e)) forget();
      m_.log("Zezaduv58: сервер не подтвердил расчёт за установку (" + std::string(e.what()) +
             "); повторим при следующей связи.");
    } catch (const std::exception& e) {
      m_.log(std::string("Zezaduv58: расчёт за установку не выполнен — ") + e.what());
    }
    return nullptr;
  }

  void finish() {
    m_.prepaidInstall = false;
    m_.set({{"isBusy", false}});
    if (invite_) m_.set({{"showsDeveloperInvite", true}});
    m_.publishPendingSettlements();
  }

  // Merges fields into this operation's journal entry (paid installs only).
  void journal(const JSON& fields) {
    if (!journaled_) return;
    JSON entry = fields;
    entry["operation_id"] = operationId_;
    m_.settlements.record(entry);
  }

  void forget() {
    if (!journaled_) return;
    try {
      m_.settlements.remove(operationId_);
      journaled_ = false;
    } catch (const AppError&) {
      // A stale entry is settled again later; the server answers a repeat
      // without charging twice.
    }
  }

  void emitBalance(const JSON& reply) {
    if (reply.is_object() && reply.contains("balance") && m_.emit)
      m_.emit("balance", {{"balance", reply["balance"]}});
  }

  std::string deviceName(const std::string& fallback) const {
    const std::string name = stringAt(device_, "name");
    return name.empty() ? fallback : name;
  }

  Model& m_;
  const std::string appKey_, appName_, appId_;
  const bool prepaid_;
  std::string ipa_, udid_, operationId_;
  JSON device_;
  IpaInfo info_;
  bool infoRead_ = false;
  bool journaled_ = false;
  bool reserved_ = false;
  bool installed_ = false;
  bool confirmed_ = false;
  bool paymentPending_ = false;
  bool failed_ = false;
  bool invite_ = false;
};

}  // namespace

bool Model::installApp(const std::string& appKey, const std::string& appName,
                       const std::string& appId) {
  return InstallRun(*this, appKey, appName, appId).run();
}
