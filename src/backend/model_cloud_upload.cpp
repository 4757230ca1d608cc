/*
 * Saves a downloaded IPA to the cloud cabinet: saveIpaToCloud checks the state, arms a fresh
 * cancel flag and hands the file to a CloudUpload, which hashes the file, buys a slot, uploads the
 * bytes in chunks and asks the server to confirm. The purchase reply decides the path: "owned"
 * ends at once, "upload" supplies the id, chunk size and resume offset. A cancelled upload records
 * a refund in the settlement journal before asking the server to cancel. Each return after the job
 * starts, and each std::exception, clears ipaTransfer and isBusy.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "backend/backend.h"
#include "backend/cabinet_id.h"
#include "errors/app_error.h"
#include "model/model.h"
#include "platform/byte_count.h"
#include "platform/digests.h"
#include "platform/files.h"
#include "platform/json_fields.h"
#include "platform/uuid.h"

namespace {

// Used when the purchase reply has no chunk_size or gives 0.
constexpr uint64_t kDefaultChunkSize = 16777216;
// Chunk answers in a row that leave the server no further than the offset
// sent; then the server is not taking the file and the upload stops (the
// purchase stays resumable).
constexpr int kStalledChunkLimit = 3;

const char* const kServerRefused = "Сервер не принял файл. Попробуйте позже.";
const char* const kUnreadable = "Не удалось прочитать файл приложения.";

// What the server records about the file: from the IPA's Info.plist and
// the identifier the user downloaded it by.
struct Identity {
  std::string bundleId, name, version, appId;
};

bool allDigits(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// A purely numeric identifier becomes appId; any other non-empty one fills bundleId only when
// Info.plist gave none, e.g. "12345" sets appId while "com.example.app" is only a fallback bundle
// id.
Identity downloadIdentity(const JSON& info, const JSON& identifier) {
  Identity who{stringAt(info, "bundleID"), stringAt(info, "displayName"), stringAt(info, "version"),
               ""};
  const std::string id = identifier.is_string() ? identifier.get<std::string>() : "";
  if (allDigits(id))
    who.appId = id;
  else if (!id.empty() && who.bundleId.empty())
    who.bundleId = id;
  return who;
}

JSON purchaseBody(const Identity& who, uint64_t size, const std::string& sha256) {
  JSON body = {{"operation_id", newUuid()},
               {"size", size},
               {"sha256", sha256},
               {"name", who.name},
               {"version", who.version}};
  if (!who.appId.empty()) body["app_id"] = who.appId;
  if (!who.bundleId.empty()) body["bundle_id"] = who.bundleId;
  return body;
}

// A non-negative integer member; fallback when absent or of another kind.
uint64_t countAt(const JSON& reply, const char* key, uint64_t fallback) {
  if (!reply.is_object()) return fallback;
  auto it = reply.find(key);
  if (it == reply.end() || !it->is_number()) return fallback;
  return asU64(*it);
}

JSON transferState(const char* stage, uint64_t percent) {
  return {{"stage", stage}, {"percent", percent}};
}

// Reads the file at given offsets into one buffer of at most one chunk.
class ChunkReader {
 public:
  // The buffer is allocated once at full size and reused for every chunk, so each view read
  // returns is overwritten by the next read.
  ChunkReader(const std::string& path, size_t bufferSize)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), buffer_(bufferSize, '\0') {}
  ~ChunkReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  ChunkReader(const ChunkReader&) = delete;
  ChunkReader& operator=(const ChunkReader&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  size_t capacity() const { return buffer_.size(); }

  // Up to length bytes from offset; empty when nothing could be read.
  std::string_view read(uint64_t offset, size_t length) {
    size_t done = 0;
    // pread may return fewer bytes than asked; the loop goes on until length is reached, end of
    // file (0) or an error, and returns what it got.
    while (done < length) {
      const ssize_t n =
          ::pread(fd_, buffer_.data() + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    return {buffer_.data(), done};
  }

 private:
  int fd_;
  std::string buffer_;
};

enum class UploadEnd { finished, cancelled };

}  // namespace

void Model::cancelIpaTransfer() { ipaTransferCancel.raise(); }

namespace {

// The model's side of one save: sends the events and runs the upload loop.
class CloudUpload {
 public:
  CloudUpload(Model& model, std::string path, uint64_t size)
      : m_(model), path_(std::move(path)), size_(size) {}

  void run(const std::shared_ptr<std::atomic<bool>>& cancelled);

 private:
  void sendEvent(const char* channel, const JSON& data) {
    if (m_.emit) m_.emit(channel, data);
  }
  void sendBalance(const JSON& reply) {
    if (reply.is_object() && reply.contains("balance"))
      sendEvent("balance", {{"balance", reply["balance"]}});
  }
  void sendSaved(const JSON& reply) {
    sendEvent("ipaSaved", reply.is_object() ? reply.value("package", JSON()) : JSON());
  }
  // Clears the transfer display and the busy flag; called on each normal way out of run.
  void end() { m_.set({{"ipaTransfer", nullptr}, {"isBusy", false}}); }

  UploadEnd upload(const std::string& id, uint64_t chunkSize, uint64_t received,
                   const std::atomic<bool>& cancelled);

  // The refund of a cancelled save waits in the settlement journal until
  // the service answers it.
  void cancelPurchase(const std::string& id, const JSON& price) {
    // The operation id depends only on the upload id, e.g. upload "ab-12" gives "ipa-save-ab-12".
    const std::string op = "ipa-save-" + id;
    m_.settlements.record({{"operation_id", op},
                           {"kind", "ipa_save"},
                           {"account", m_.backend.accountId()},
                           {"upload_id", id},
                           {"amount", price.is_number() ? price : JSON()}});
    JSON reply;
    try {
      reply = m_.backend.ipaCancel(id);
    } catch (const AppError& e) {
      // Only a service answer of 404 or 409 drops the journal entry and rethrows the error as is;
      // network errors and other statuses keep the entry and extend the message.
      const bool answered = e.serviceAnswer && (e.httpStatus == 404 || e.httpStatus == 409);
      if (answered) m_.settlements.remove(op);
      // Published on both branches so the page sees the journal as it now stands.
      m_.publishPendingSettlements();
      if (answered) throw;
      throw AppError(std::string(e.what()) +
                         " Деньги за сохранение вернутся на баланс автоматически, когда сервер "
                         "Zezaduv58 ответит.",
                     e.kind);
    }
    try {
      m_.settlements.remove(op);
    } catch (const AppError&) {
      // Cancelled again later, which the server answers without paying twice.
    }
    sendBalance(reply);
  }

  Model& m_;
  const std::string path_;
  const uint64_t size_;
};

void CloudUpload::run(const std::shared_ptr<std::atomic<bool>>& cancelled) {
  const Identity who =
      downloadIdentity(m_.stateValue("downloadedIPAInfo"), m_.stateValue("downloadedIdentifier"));
  // An empty digest is treated as an unreadable file.
  const std::string sha256 = sha256File(path_);
  if (sha256.empty()) throw AppError(kUnreadable, "error");

  m_.log("Zezaduv58: сохраняем IPA на сервере (" + formatByteCount(size_) + ")…");
  const JSON purchase = m_.backend.ipaPurchase(purchaseBody(who, size_, sha256));
  const std::string status = stringAt(purchase, "status");
  if (status == "owned") {
    m_.log("Zezaduv58: этот файл уже сохранён на сервере.");
    sendBalance(purchase);
    end();
    m_.success("Файл уже сохранён в вашем кабинете.");
    sendSaved(purchase);
    return;
  }
  // Any status other than owned and upload, including a missing one, is a refusal.
  if (status != "upload") throw AppError(kServerRefused, "error");

  sendBalance(purchase);
  const std::string id = stringAt(purchase, "id");
  // The id goes into request paths.
  if (!isCabinetId(id)) throw AppError(kServerRefused, "error");
  // chunk_size and received come from the purchase reply, so an interrupted save resumes at the
  // server's offset.
  uint64_t chunkSize = countAt(purchase, "chunk_size", kDefaultChunkSize);
  if (chunkSize == 0) chunkSize = kDefaultChunkSize;
  m_.log("Zezaduv58: начинаем передачу…");

  // Cancellation is noticed only between chunks, so the chunk in flight finishes first.
  if (upload(id, chunkSize, countAt(purchase, "received", 0), *cancelled) == UploadEnd::cancelled) {
    m_.log("Zezaduv58: передача отменена.");
    cancelPurchase(id, purchase.value("price", JSON()));
    end();
    m_.success("Сохранение отменено.");
    return;
  }

  m_.set({{"ipaTransfer", transferState("finishing", 100)}});
  m_.log("Zezaduv58: проверяем файл на сервере…");
  const JSON done = m_.backend.ipaComplete(id);
  // Anything but ready, including a reply without a status, fails the save after all bytes were
  // sent.
  if (stringAt(done, "status") != "ready")
    throw AppError("Сервер не подтвердил сохранение файла.", "error");
  sendBalance(done);
  end();
  m_.log("Zezaduv58: файл сохранён в кабинете.");
  m_.success(
      "Готово — файл сохранён в вашем кабинете. Установить его на iPhone можно в разделе «Мои "
      "IPA-файлы».");
  sendSaved(done);
}

// Always continues from the offset the server reports, which may move
// backwards (a 409 answer) as well as forwards.
UploadEnd CloudUpload::upload(const std::string& id, uint64_t chunkSize, uint64_t received,
                              const std::atomic<bool>& cancelled) {
  // The buffer is never larger than the file, e.g. a 5000000-byte file with 16777216-byte chunks
  // gets a 5000000-byte buffer.
  ChunkReader reader(path_, static_cast<size_t>(std::min(chunkSize, size_)));
  if (!reader.isOpen()) throw AppError("Не удалось открыть файл приложения.", "error");
  int stalled = 0;
  while (received < size_) {
    if (cancelled) return UploadEnd::cancelled;
    const size_t want =
        static_cast<size_t>(std::min<uint64_t>(size_ - received, reader.capacity()));
    const std::string_view bytes = reader.read(received, want);
    // Nothing readable at an offset below the size is treated as a failure.
    if (bytes.empty()) throw AppError(kUnreadable, "error");
    const uint64_t sent = received;
    // A reply without received counts as full acceptance of this chunk: sent 0 with 16777216 bytes
    // gives 16777216.
    received = countAt(m_.backend.ipaChunk(id, sent, bytes), "received", sent + bytes.size());
    // Any forward move resets the count; three replies in a row at or behind sent stop the upload.
    stalled = received > sent ? 0 : stalled + 1;
    if (stalled >= kStalledChunkLimit) {
      m_.log("Zezaduv58: сервер трижды подряд не принял фрагмент с позиции " +
             std::to_string(sent) + ".");
      throw AppError(kServerRefused, "error");
    }
    // Integer division capped at 100, e.g. 50331648 of 100000000 bytes gives 50.
    m_.set({{"ipaTransfer",
             transferState("uploading", std::min<uint64_t>(100, received * 100 / size_))}});
  }
  return UploadEnd::finished;
}

}  // namespace

void Model::saveIpaToCloud() {
  const std::string path = stateString("downloadedIPA");
  if (path.empty() || !fileExists(path)) return failure("Сначала скачайте приложение.");
  if (!backend.hasToken()) return failure("Войдите в Zezaduv58, чтобы сохранить файл.");
  // A job already running is left alone without any message.
  if (stateBool("isBusy")) return;
  const uint64_t size = fileSizeOf(path);
  // Size 0 is refused here; the percent in upload divides by size.
  if (size == 0) return failure("Файл приложения пуст.");

  // The flag comes first: a cancel sent as soon as the page sees the job
  // start must reach this job.
  const auto cancelled = ipaTransferCancel.fresh();
  set({{"isBusy", true}, {"ipaTransfer", transferState("hashing", 0)}});
  working("Готовим файл к отправке…");
  // Errors from any step of run, including the rethrow in cancelPurchase, reset the transfer state
  // and report e.what() to the user.
  try {
    CloudUpload(*this, path, size).run(cancelled);
  } catch (const std::exception& e) {
    set({{"ipaTransfer", nullptr}, {"isBusy", false}});
    log(std::string("Zezaduv58: ошибка сохранения — ") + e.what());
    failure(e.what());
  }
}
