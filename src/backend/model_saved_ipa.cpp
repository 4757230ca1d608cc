#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "backend/backend.h"
#include "backend/cabinet_id.h"
#include "backend/http_fetch.h"
#include "backend/saved_file_name.h"
#include "errors/app_error.h"
#include "model/model.h"
#include "platform/byte_count.h"
#include "platform/desktop.h"
#include "platform/digests.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/json_fields.h"
#include "platform/uuid.h"

namespace {

// The last package of the list reply with this id; null when none.
JSON findPackage(const JSON& list, const std::string& id) {
  JSON found;
  if (!list.is_object()) return found;
  auto packages = list.find("packages");
  if (packages == list.end() || !packages->is_array()) return found;
  for (const JSON& package : *packages)
    if (stringAt(package, "id") == id) found = package;
  return found;
}

// A member of the grant reply, else of the package.
JSON grantOrPackage(const JSON& grant, const JSON& package, const char* key) {
  if (grant.is_object() && grant.contains(key)) return grant[key];
  if (package.is_object() && package.contains(key)) return package[key];
  return nullptr;
}

// Puts the verified file in place without replacing anything that appeared
// there meanwhile.
bool placeFile(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // Folders on file systems without the no-replace rename.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

void sendBalance(Model& m, const JSON& reply) {
  if (m.emit && reply.is_object() && reply.contains("balance"))
    m.emit("balance", {{"balance", reply["balance"]}});
}

const char* const kMaybeCharged =
    "Оплата могла пройти. Zezaduv58 проверит это, когда сервер ответит, и вернёт деньги, если они "
    "списались.";

// The start may have charged although its own answer did not come back.
bool chargeUncertain(const AppError& e) {
  return e.kind == "network" || e.httpStatus >= 500 || (e.httpStatus != 0 && !e.serviceAnswer);
}

// One paid fetch from before its start call to its outcome: refunded at
// most once. It waits in the settlement journal, first under the key sent
// with the start (so that a charge whose answer was lost can be found
// again), then with its grant, until the file is in place or the refund
// went through; a fetch cut by a crash or a lost connection is refunded by
// a later settlement pass, which never touches it while it runs here.
struct PaidFetch {
  Model& m;
  const std::string id;
  const std::string key = newUuid();
  std::string grant;

  PaidFetch(Model& model, std::string cabinetId) : m(model), id(std::move(cabinetId)) {
    m.settlements.hold(operationId());
  }
  ~PaidFetch() { m.settlements.release(operationId()); }
  PaidFetch(const PaidFetch&) = delete;
  PaidFetch& operator=(const PaidFetch&) = delete;

  std::string operationId() const { return "ipa-fetch-" + key; }

  // On disk before the server can charge. `partial` is where the bytes will
  // arrive: a run cut short leaves it for the settlement pass to remove.
  void intend(const std::string& account, const std::string& partial) {
    m.settlements.record({{"operation_id", operationId()},
                          {"kind", "ipa_fetch"},
                          {"account", account},
                          {"stage", "starting"},
                          {"ipa_id", id},
                          {"request_key", key},
                          {"partial", partial},
                          {"amount", nullptr}});
  }

  void granted(const std::string& grantId, const JSON& price) {
    grant = grantId;
    m.settlements.record({{"operation_id", operationId()},
                          {"stage", "fetching"},
                          {"grant", grant},
                          {"amount", price.is_number() ? price : JSON()}});
  }

  // The service refused the start: nothing was charged.
  void abandon() {
    try {
      m.settlements.remove(operationId());
    } catch (...) {
      // A pass asks again with the key and cancels what it gets.
    }
  }

  void delivered() {
    try {
      m.settlements.remove(operationId());
    } catch (...) {
      // A grant left in the journal is refunded later: the user keeps the
      // file and the money, never loses either.
    }
  }

  // What the user is told about the money: refunded now, or by a later
  // settlement pass when the server did not take the refund.
  std::string refund() {
    try {
      sendBalance(m, m.backend.ipaDownloadCancel(id, grant));
    } catch (...) {
      return "Деньги вернутся на баланс автоматически, когда сервер Zezaduv58 ответит.";
    }
    try {
      m.settlements.remove(operationId());
    } catch (...) {
      // A refunded grant left in the journal is cancelled again later, which
      // the server answers without paying twice.
    }
    return "Деньги вернули на баланс.";
  }
};

}  // namespace

JSON Model::fetchPaidIpa(const std::string& id, const std::string& path,
                         const std::function<void(uint64_t)>& onProgress) {
  if (!backend.hasToken()) throw AppError("Войдите в Zezaduv58, чтобы скачать файл.", "error");
  if (!isCabinetId(id)) throw AppError("Некорректный файл.", "error");
  JSON package = findPackage(backend.ipaList(), id);
  if (package.is_null()) throw AppError("Файл не найден в вашем кабинете.", "error");

  const std::string partial = path + ".tmp";
  PaidFetch fetch{*this, id};
  fetch.intend(backend.accountId(), partial);
  JSON granted;
  try {
    granted = backend.ipaDownloadStart(id, fetch.key);
  } catch (const AppError& e) {
    if (!chargeUncertain(e)) {
      fetch.abandon();
      throw;
    }
    throw AppError(std::string(e.what()) + " " + kMaybeCharged, e.kind);
  }
  const std::string grant = stringAt(granted, "grant");
  if (grant.empty()) {
    // The service's own answer without a grant charged nothing.
    fetch.abandon();
    throw AppError("Не удалось оплатить скачивание.", "error");
  }
  try {
    fetch.granted(grant, granted.value("price", JSON()));
  } catch (const AppError&) {
    fetch.refund();
    throw;
  }
  const uint64_t size = asU64(grantOrPackage(granted, package, "size"));
  const JSON expected = grantOrPackage(granted, package, "sha256");
  const std::string expectedSha = expected.is_string() ? expected.get<std::string>() : "";
  sendBalance(*this, granted);
  log("Zezaduv58: скачивание файла IPA оплачено (" +
      std::to_string(asU64(granted.value("price", JSON(0)))) +
      " ₽), получаем файл (" + formatByteCount(size) + ")…");

  // The bytes go to the ".tmp" companion and take the final name only once
  // verified: an unverified file never sits under the name the user sees,
  // and nothing already at path is replaced.
  const std::filesystem::path target(path);
  if (target.has_parent_path()) ensureDir(target.parent_path());
  Sha256Stream digest;
  std::string reason;
  if (!httpFetchToFile(backend.apiUrl("ipa/" + id + "/download?grant=" + grant),
                       backend.authHeaders(), partial, size, onProgress, nullptr, reason,
                       &digest)) {
    throw AppError("Не удалось скачать файл: " + reason + ". " + fetch.refund(), "error");
  }
  const std::string actualSha = digest.hex();
  if (actualSha.empty() || actualSha != expectedSha) {
    removeFile(partial);
    fetch.refund();
    throw AppError("Файл скачался с ошибкой. Попробуйте ещё раз.", "error");
  }
  if (!placeFile(partial, path)) {
    removeFile(partial);
    throw AppError("Не удалось сохранить скачанный файл. " + fetch.refund(), "error");
  }
  fetch.delivered();
  package["sha256"] = actualSha;
  package["size"] = size;
  return package;
}

JSON Model::saveIpaPackages() {
  if (!backend.hasToken()) return {{"packages", JSON::array()}};
  try {
    return backend.ipaList();
  } catch (...) {
    return {{"packages", JSON::array()}};
  }
}

JSON Model::downloadSavedIpa(const std::string& id) {
  const JSON package = findPackage(backend.ipaList(), id);
  const std::string name = safeSavedFileName(stringAt(package, "file_name"));
  const std::filesystem::path folder = userDownloadsDir();
  ensureDir(folder);
  const auto destination = claimFreeName(folder, name);
  if (!destination)
    throw AppError("В папке «Загрузки» уже есть файлы «" + name + "» с номерами до 999. " +
                       "Удалите или переместите лишние и попробуйте снова.",
                   "error");
  try {
    fetchPaidIpa(id, destination->string(), nullptr);
  } catch (...) {
    removeFile(destination->string() + ".tmp");
    throw;
  }
  revealInFolder(*destination);
  return {{"path", destination->string()}, {"name", name}};
}
