// Cloud cabinet: paid, resumable uploads and paid one-time downloads.
#include "digest.h"
#include "service.h"

namespace refsvc {

namespace {

// Route pattern capturing the upload id as 1 to 40 lowercase hex digits or hyphens; handlers read
// that capture as req.matches[1].
constexpr const char* kUploadPath = R"(/api/desktop/ipa/([0-9a-f-]{1,40}))";

std::string str(const JSON& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Accepts exactly 64 lowercase hex digits, so an uppercase digest is rejected at purchase; the
// stored value is later compared directly with digest.hex().
bool isSha256(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Parses an unsigned decimal string. Empty input, a sign, spaces or more than 18 digits give
// nullopt. The 18-digit cap keeps the value below 10^18, so the int64 arithmetic cannot overflow.
// "007" parses as 7.
std::optional<int64_t> decimal(const std::string& text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Uses the first non-empty value among name, bundle and app id, else "app", then appends
// "_version" when a version is given. With an empty name, bundle "com.x" and version "1.2" the
// result is "com.x_1.2.ipa".
std::string fileName(const std::string& name, const std::string& bundle, const std::string& appId,
                     const std::string& version) {
  std::string base = !name.empty()     ? name
                     : !bundle.empty() ? bundle
                     : !appId.empty()  ? appId
                                       : "app";
  return base + (version.empty() ? "" : "_" + version) + ".ipa";
}

// Snapshot of one uploads row. The state is one of uploading, ready or cancelled as set in this
// file, and received counts the bytes stored so far, which must equal size before completion can
// succeed.
struct Upload {
  std::string state;
  int64_t size = 0;
  int64_t received = 0;
  std::string sha256;
};

}  // namespace

// Returns JSON null when the id has no row. file_name is derived by fileName with arguments in the
// order name, bundle_id, app_id, version.
JSON Service::packageJson(const std::string& uploadId) {
  Statement st(db_.handle(),
               "SELECT size, sha256, name, version, app_id, bundle_id, created_at FROM uploads "
               "WHERE id = ?");
  st.bindAll(uploadId);
  if (!st.step()) return nullptr;
  return JSON{{"id", uploadId},
              {"size", st.integer(0)},
              {"sha256", st.text(1)},
              {"name", st.text(2)},
              {"version", st.text(3)},
              {"app_id", st.text(4)},
              {"bundle_id", st.text(5)},
              {"file_name", fileName(st.text(2), st.text(5), st.text(4), st.text(3))},
              {"created_at", st.integer(6)}};
}

// Reassembles bytes [offset, offset+length) from every stored chunk overlapping that range,
// trimming each one. Example: offset 100, length 50, a chunk starting at 80 with 40 bytes gives
// from=20 and to=40, so bytes 100–119 are appended.
std::string Service::readUpload(const std::string& uploadId, int64_t offset, int64_t length) {
  std::string out;
  Statement st(db_.handle(),
               "SELECT offset, data FROM upload_chunks WHERE upload_id = ? AND offset < ? AND "
               "offset + length(data) > ? ORDER BY offset");
  // Binds the range end first and its start second, matching the two placeholders: a chunk
  // qualifies when it starts before the end and finishes after the start.
  st.bindAll(uploadId, offset + length, offset);
  while (st.step()) {
    int64_t start = st.integer(0);
    std::string data = st.text(1);
    int64_t from = std::max<int64_t>(offset, start) - start;
    int64_t to =
        std::min<int64_t>(offset + length, start + static_cast<int64_t>(data.size())) - start;
    // Gaps between chunks are not filled, so the result is shorter than length wherever chunks are
    // missing; the chunk handler keeps them contiguous from 0.
    out.append(data, static_cast<size_t>(from), static_cast<size_t>(to - from));
  }
  return out;
}

void Service::routeCabinet() {
  // Loads the caller's upload; replies 404 and returns nullopt when absent.
  auto findUpload = [this](const std::string& id, int64_t account,
                           Response& res) -> std::optional<Upload> {
    // Filtering on account_id makes another account's upload id indistinguishable from a
    // nonexistent one: both give 404.
    Statement st(
        db_.handle(),
        "SELECT state, size, received, sha256 FROM uploads WHERE id = ? AND account_id = ?");
    st.bindAll(id, account);
    if (!st.step()) {
      replyDetail(res, 404, "Файл не найден в вашем кабинете.");
      return std::nullopt;
    }
    return Upload{st.text(0), st.integer(1), st.integer(2), st.text(3)};
  };

  route("POST", "/api/desktop/ipa/purchase", [this](const Request& req, Response& res) {
    std::lock_guard lock(mu_);
    auto account = requireAccount(req, res);
    if (!account) return;
    JSON body = bodyObject(req);
    auto size = body.find("size");
    // size must be a positive JSON integer; floats, strings or a missing field give 400.
    if (size == body.end() || !size->is_number_integer() || size->get<int64_t>() <= 0)
      return replyDetail(res, 400, "Некорректный размер файла.");
    if (size->get<int64_t>() > seed_.maxUploadSize)
      return replyDetail(res, 400, "Файл слишком большой для кабинета.");
    std::string sha = str(body, "sha256");
    if (!isSha256(sha)) return replyDetail(res, 400, "Некорректная контрольная сумма файла.");

    // One purchase per file digest: a repeat resumes or reports the saved file.
    Statement same(db_.handle(),
                   "SELECT id, state, received FROM uploads WHERE account_id = ? AND sha256 = ? "
                   "AND size = ? AND state IN ('uploading', 'ready') ORDER BY created_at DESC");
    // Matches on digest and size among uploading or ready rows, newest first. Cancelled rows never
    // match, so buying again after a cancel creates a new row and charges again.
    same.bindAll(account->id, sha, size->get<int64_t>());
    if (same.step()) {
      std::string id = same.text(0);
      // A ready match reports the file as owned. An uploading match returns the resume point with
      // price 0, and no charge is made.
      if (same.text(1) == "ready")
        return replyJson(res, 200,
                         {{"status", "owned"},
                          {"id", id},
                          {"package", packageJson(id)},
                          {"balance", balanceOf(account->id)}});
      return replyJson(res, 200,
                       {{"status", "upload"},
                        {"id", id},
                        {"chunk_size", seed_.chunkSize},
                        {"received", same.integer(2)},
                        {"price", 0},
                        {"balance", balanceOf(account->id)}});
    }
    // The ipaSave price is charged only for a new upload; the balance comes from requireAccount's
    // snapshot.
    if (account->balance < seed_.prices.ipaSave)
      return replyDetail(res, 402,
                         "Недостаточно средств на балансе, чтобы сохранить файл. Пополните баланс.",
                         {{"balance", account->balance}, {"price", seed_.prices.ipaSave}});
    // The new row starts in uploading with received 0; the row and its charge share one
    // transaction.
    std::string id = newUuid();
    Transaction tx(db_);
    db_.run(
        "INSERT INTO uploads(id, account_id, operation_id, sha256, size, received, name, version, "
        "app_id, bundle_id, state, created_at) VALUES(?, ?, ?, ?, ?, 0, ?, ?, ?, ?, 'uploading', "
        "?)",
        id, account->id, str(body, "operation_id"), sha, size->get<int64_t>(), str(body, "name"),
        str(body, "version"), str(body, "app_id"), str(body, "bundle_id"), now());
    // The charge is keyed by the upload id under kind ipa_save; complete settles it as kept,
    // cancel as refunded.
    post(account->id, "ipa_save", id, -seed_.prices.ipaSave, "charged");
    tx.commit();
    replyJson(res, 200,
              {{"status", "upload"},
               {"id", id},
               {"chunk_size", seed_.chunkSize},
               {"received", 0},
               {"price", seed_.prices.ipaSave},
               {"balance", balanceOf(account->id)}});
  });

  // Chunks must arrive strictly in order: the offset query parameter has to equal the bytes
  // already received.
  route("POST", std::string(kUploadPath) + "/chunk",
        [this, findUpload](const Request& req, Response& res) {
          std::lock_guard lock(mu_);
          auto account = requireAccount(req, res);
          if (!account) return;
          std::string id = req.matches[1].str();
          auto upload = findUpload(id, account->id, res);
          if (!upload) return;
          if (upload->state == "cancelled")
            return replyDetail(res, 400, "Сохранение отменено. Начните его заново.");
          auto offset = decimal(req.get_param_value("offset"));
          if (!offset) return replyDetail(res, 400, "Не указано смещение фрагмента.");
          // A ready upload answers 409 with its full size. A mismatched offset answers 409 with
          // received, so the client resumes from there. Example: received 4096 and offset 0 gives
          // 409 with received 4096.
          if (upload->state == "ready" || *offset != upload->received) {
            int64_t held = upload->state == "ready" ? upload->size : upload->received;
            return replyDetail(res, 409,
                               "Сервер ожидает данные с позиции " + std::to_string(held) + ".",
                               {{"received", held}});
          }
          // An empty body would not advance received, so it is rejected.
          if (req.body.empty()) return replyDetail(res, 400, "Пустой фрагмент файла.");
          int64_t end = *offset + static_cast<int64_t>(req.body.size());
          // Example: size 10000, received 8192 and a 2000-byte body give end 10192, which exceeds
          // the size and is rejected.
          if (end > upload->size) return replyDetail(res, 400, "Фрагмент выходит за размер файла.");
          // The chunk insert and the advance of received commit together, so received always
          // equals the stored byte count.
          Transaction tx(db_);
          db_.run("INSERT INTO upload_chunks(upload_id, offset, data) VALUES(?, ?, ?)", id, *offset,
                  Blob{req.body});
          db_.run("UPDATE uploads SET received = ? WHERE id = ?", end, id);
          tx.commit();
          replyJson(res, 200, {{"received", end}});
        });

  // Only an uploading row is verified; an already ready upload skips to the reply, so a repeated
  // complete returns the same result.
  route("POST", std::string(kUploadPath) + "/complete",
        [this, findUpload](const Request& req, Response& res) {
          std::lock_guard lock(mu_);
          auto account = requireAccount(req, res);
          if (!account) return;
          std::string id = req.matches[1].str();
          auto upload = findUpload(id, account->id, res);
          if (!upload) return;
          if (upload->state == "cancelled")
            return replyDetail(res, 400, "Сохранение отменено. Начните его заново.");
          if (upload->state == "uploading") {
            if (upload->received != upload->size)
              return replyDetail(res, 409, "Файл передан не полностью.",
                                 {{"received", upload->received}});
            Digest digest;
            // The hash is rebuilt by reading the stored bytes back in chunkSize pieces, with a
            // shorter last piece. With size 10 and chunkSize 4 the reads are at 0, 4 and 8, with
            // lengths 4, 4 and 2.
            for (int64_t at = 0; at < upload->size; at += seed_.chunkSize)
              digest.update(readUpload(id, at, std::min(seed_.chunkSize, upload->size - at)));
            Transaction tx(db_);
            // On a mismatch the state stays uploading with received 0, so the client resends from
            // offset 0 without a new purchase.
            if (digest.hex() != upload->sha256) {
              // Damaged bytes are dropped; the file has to be sent again.
              db_.run("DELETE FROM upload_chunks WHERE upload_id = ?", id);
              db_.run("UPDATE uploads SET received = 0 WHERE id = ?", id);
              tx.commit();
              return replyDetail(res, 409,
                                 "Файл повреждён при передаче, его нужно отправить заново.",
                                 {{"received", 0}});
            }
            // Marking the upload ready and settling its charge as kept commit together.
            db_.run("UPDATE uploads SET state = 'ready' WHERE id = ?", id);
            settle("ipa_save", id, "kept");
            tx.commit();
          }
          replyJson(res, 200,
                    {{"status", "ready"},
                     {"package", packageJson(id)},
                     {"balance", balanceOf(account->id)}});
        });

  // A ready upload cannot be cancelled. An already cancelled one returns already_settled true
  // without a second refund.
  route("POST", std::string(kUploadPath) + "/cancel",
        [this, findUpload](const Request& req, Response& res) {
          std::lock_guard lock(mu_);
          auto account = requireAccount(req, res);
          if (!account) return;
          std::string id = req.matches[1].str();
          auto upload = findUpload(id, account->id, res);
          if (!upload) return;
          if (upload->state == "ready")
            return replyDetail(res, 409, "Файл уже сохранён — отменить покупку нельзя.",
                               {{"balance", balanceOf(account->id)}});
          bool already = upload->state == "cancelled";
          if (!already) {
            Transaction tx(db_);
            // The chunks are deleted but the row is kept as cancelled, so later chunk or complete
            // calls get the cancelled 400.
            db_.run("DELETE FROM upload_chunks WHERE upload_id = ?", id);
            db_.run("UPDATE uploads SET state = 'cancelled' WHERE id = ?", id);
            settle("ipa_save", id, "refunded");
            tx.commit();
          }
          replyJson(res, 200,
                    {{"status", "cancelled"},
                     {"already_settled", already},
                     {"balance", balanceOf(account->id)}});
        });

  // Lists ready uploads oldest first; rowid breaks ties between rows with equal created_at.
  route("GET", "/api/desktop/ipa", [this](const Request& req, Response& res) {
    std::lock_guard lock(mu_);
    auto account = requireAccount(req, res);
    if (!account) return;
    JSON packages = JSON::array();
    Statement st(db_.handle(),
                 "SELECT id FROM uploads WHERE account_id = ? AND state = 'ready' "
                 "ORDER BY created_at, rowid");
    st.bindAll(account->id);
    while (st.step()) packages.push_back(packageJson(st.text(0)));
    replyJson(res, 200, {{"packages", packages}});
  });

  // Only ready uploads can be fetched; any other state gives the same 404 as a missing file.
  route("POST", std::string(kUploadPath) + "/download/start",
        [this, findUpload](const Request& req, Response& res) {
          std::lock_guard lock(mu_);
          auto account = requireAccount(req, res);
          if (!account) return;
          std::string id = req.matches[1].str();
          auto upload = findUpload(id, account->id, res);
          if (!upload) return;
          if (upload->state != "ready")
            return replyDetail(res, 404, "Файл не найден в вашем кабинете.");
          // A repeated start with the client's key is the same fetch: the
          // grant it got, whatever became of it since, and no second charge.
          // The key is echoed so the client knows it was honoured.
          const std::string key = req.get_header_value("Idempotency-Key");
          // The key lookup is scoped to the account. A key whose grant belongs to a different
          // upload gives 409. A replay reports the grant's stored price and its current state,
          // which may be granted, used or refunded.
          if (!key.empty()) {
            auto earlier =
                db_.text("SELECT grant_id FROM grant_keys WHERE account_id = ? AND request_key = ?",
                         account->id, key);
            if (earlier) {
              Statement g(db_.handle(),
                          "SELECT upload_id, price, state FROM download_grants WHERE grant_id = ?");
              g.bindAll(*earlier);
              if (g.step() && g.text(0) == id)
                return replyJson(res, 200,
                                 {{"grant", *earlier},
                                  {"size", upload->size},
                                  {"sha256", upload->sha256},
                                  {"price", g.integer(1)},
                                  {"state", g.text(2)},
                                  {"replayed", true},
                                  {"idempotency_key", key},
                                  {"balance", balanceOf(account->id)}});
              return replyDetail(res, 409, "Ключ запроса уже использован для другого файла.");
            }
          }
          // The balance is checked only when a new grant is created, never on a replay.
          if (account->balance < seed_.prices.ipaFetch)
            return replyDetail(res, 402,
                               "Недостаточно средств на балансе, чтобы скачать файл. Пополните "
                               "баланс.",
                               {{"balance", account->balance}, {"price", seed_.prices.ipaFetch}});
          // The grant row, its charge and the optional key mapping are committed in one
          // transaction; the mapping is written only when the header was sent.
          std::string grant = randomHex(16);
          Transaction tx(db_);
          db_.run(
              "INSERT INTO download_grants(grant_id, upload_id, account_id, price, state, "
              "created_at) VALUES(?, ?, ?, ?, 'granted', ?)",
              grant, id, account->id, seed_.prices.ipaFetch, now());
          post(account->id, "ipa_fetch", grant, -seed_.prices.ipaFetch, "charged");
          if (!key.empty())
            db_.run("INSERT INTO grant_keys(account_id, request_key, grant_id) VALUES(?, ?, ?)",
                    account->id, key, grant);
          tx.commit();
          JSON reply{{"grant", grant},
                     {"size", upload->size},
                     {"sha256", upload->sha256},
                     {"price", seed_.prices.ipaFetch},
                     {"state", "granted"},
                     {"replayed", false},
                     {"balance", balanceOf(account->id)}};
          // idempotency_key appears in the reply only when the client supplied one.
          if (!key.empty()) reply["idempotency_key"] = key;
          replyJson(res, 200, reply);
        });

  // The grant is checked and marked used under mu_. The lock is released before streaming, and
  // each block takes mu_ again only for its own read.
  route("GET", std::string(kUploadPath) + "/download", [this](const Request& req, Response& res) {
    std::string id = req.matches[1].str();
    int64_t size = 0;
    std::string name;
    {
      std::lock_guard lock(mu_);
      auto account = requireAccount(req, res);
      if (!account) return;
      Statement st(db_.handle(),
                   "SELECT state FROM download_grants WHERE grant_id = ? AND upload_id = ? AND "
                   "account_id = ?");
      st.bindAll(req.get_param_value("grant"), id, account->id);
      if (!st.step()) return replyDetail(res, 404, "Скачивание не найдено.");
      // Used and refunded grants get 403. A granted one proceeds and is marked used before any
      // byte is sent, so it serves exactly one download.
      if (st.text(0) == "used")
        return replyDetail(res, 403, "Ссылка на скачивание уже использована.");
      if (st.text(0) == "refunded")
        return replyDetail(res, 403, "Скачивание отменено, деньги возвращены.");
      db_.run("UPDATE download_grants SET state = 'used' WHERE grant_id = ?",
              req.get_param_value("grant"));
      JSON package = packageJson(id);
      size = package["size"].get<int64_t>();
      name = package["file_name"].get<std::string>();
    }
    // The attachment name is the fileName-derived file_name from packageJson.
    res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
    // Blocks follow the upload's chunks so each stored row is read once.
    streamBody(
        res, size, "application/octet-stream",
        [this, id](int64_t offset, int64_t length) {
          std::lock_guard lock(mu_);
          return readUpload(id, offset, length);
        },
        std::max<int64_t>(seed_.chunkSize, 65536));
  });

  route("POST", std::string(kUploadPath) + "/download/cancel",
        [this](const Request& req, Response& res) {
          std::lock_guard lock(mu_);
          auto account = requireAccount(req, res);
          if (!account) return;
          // The grant comes from the JSON body and the upload id from the path; both must match
          // the caller's account, otherwise the reply is 404.
          std::string grant = str(bodyObject(req), "grant");
          auto state = db_.text(
              "SELECT state FROM download_grants WHERE grant_id = ? AND upload_id = ? AND "
              "account_id = ?",
              grant, req.matches[1].str(), account->id);
          if (!state) return replyDetail(res, 404, "Скачивание не найдено.");
          // A grant found in any state other than refunded is marked refunded and its ipa_fetch
          // charge is settled. A repeat returns already_settled true without calling settle again.
          bool already = *state == "refunded";
          if (!already) {
            Transaction tx(db_);
            db_.run("UPDATE download_grants SET state = 'refunded' WHERE grant_id = ?", grant);
            settle("ipa_fetch", grant, "refunded");
            tx.commit();
          }
          replyJson(res, 200,
                    {{"status", "refunded"},
                     {"already_settled", already},
                     {"balance", balanceOf(account->id)}});
        });
}

}  // namespace refsvc
