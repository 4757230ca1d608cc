/*
 * Sets up and runs the reference HTTP service. The constructor opens the database, creates the
 * tables, seeds accounts and promo codes, configures the server and registers each route group. A
 * pre-routing hook limits admin paths to loopback callers and moves any armed fault for the call
 * into a thread-local slot. route() wraps handlers so exceptions become 500 replies and body
 * faults apply afterwards, and streamBody sends bodies in blocks that a fault may cut or stall. A
 * post-routing hook records API and lookup calls, mu_ serializes database work, and stop() wakes
 * stalled streams before stopping the server.
 */
#include "service.h"

#include <chrono>
#include <iostream>

namespace refsvc {

namespace {

constexpr const char* kApiPrefix = "/api/desktop/";
// Recorded JSON request bodies are cut to this many bytes.
constexpr size_t kRecordedBodyLimit = 4096;

// Fault set for the call being served; the handler and the body stream of one
// request run on the same server thread.
thread_local std::optional<Fault> tFault;

std::string apiRelative(const std::string& path) {
  std::string prefix = kApiPrefix;
  // rfind at position 0 is a prefix test: "/api/desktop/me" gives "me", and any other path comes
  // back unchanged.
  return path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : path;
}

}  // namespace

void replyJson(Response& res, int status, const JSON& body) {
  res.status = status;
  // The replace error handler substitutes invalid UTF-8 in strings instead of throwing while
  // dumping.
  res.set_content(body.dump(-1, ' ', false, JSON::error_handler_t::replace), "application/json");
}

void replyDetail(Response& res, int status, const std::string& detail, JSON extra) {
  extra["detail"] = detail;
  replyJson(res, status, extra);
}

JSON bodyObject(const Request& req) {
  JSON body = JSON::parse(req.body, nullptr, false);
  // Unparsable text yields a discarded value, and arrays or scalars are not objects; both become
  // {}.
  return body.is_object() ? body : JSON::object();
}

std::string htmlEscape(const std::string& text) {
  std::string out;
  // A single pass writes each replacement once, so "a<b&" becomes "a&lt;b&amp;" and nothing is
  // escaped twice.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool isLoopback(const std::string& address) {
  // Plain text prefix checks cover IPv4 127.x, IPv6 ::1, the name localhost and IPv4-mapped 127.x.
  return address.rfind("127.", 0) == 0 || address == "::1" || address == "localhost" ||
         address.rfind("::ffff:127.", 0) == 0;
}

Service::Service(Seed seed, const std::string& dbPath) : seed_(std::move(seed)), db_(dbPath) {
  db_.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
  createSchema();
  // applySeed needs the tables that createSchema has just made.
  applySeed();

  // Each request is served whole on one pool thread, which is what lets tFault live in
  // thread-local storage.
  server_.new_task_queue = [] { return new httplib::ThreadPool(16); };
  server_.set_keep_alive_timeout(2);
  server_.set_payload_max_length(size_t{64} << 20);
  server_.set_pre_routing_handler([this](const Request& req, Response& res) {
    // The slot is cleared first so a fault taken by an earlier request on this thread cannot leak
    // into this one.
    tFault.reset();
    if (req.path.rfind("/admin/", 0) == 0) {
      if (!isLoopback(req.remote_addr)) {
        replyDetail(res, 403, "Доступ только с этого компьютера.");
        return httplib::Server::HandlerResponse::Handled;
      }
      // Admin paths return before faults_.take, so a fault is never consumed by an admin call.
      return httplib::Server::HandlerResponse::Unhandled;
    }
    std::string relative = req.path.rfind(kApiPrefix, 0) == 0 ? apiRelative(req.path) : req.path;
    // Faults are matched on the API-relative path, e.g. "/api/desktop/consume/" becomes
    // "consume/"; other paths match as given.
    tFault = faults_.take(req.method, relative);
    // A fault with a nonzero status replaces the whole answer and the handler never runs. A
    // status-0 fault stays in tFault for the route wrapper and streamBody.
    if (tFault && tFault->status != 0) {
      res.status = tFault->status;
      res.set_content(tFault->body, tFault->contentType);
      if (tFault->shapesBody()) applyBodyFault(*tFault, res);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Recorded before the answer is written, so a caller that got its answer
  // always finds its call in the list.
  server_.set_post_routing_handler(
      [this](const Request& req, Response& res) { recordCall(req, res); });

  routeAuth();
  routeWallet();
  routeBilling();
  routeCabinet();
  routeCarrier();
  routePages();
  routeAdmin();
  routeLookup();
}

void Service::createSchema() {
  db_.exec(R"SQL(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT);
CREATE TABLE IF NOT EXISTS accounts(id INTEGER PRIMARY KEY, email TEXT UNIQUE NOT NULL,
  name TEXT NOT NULL, balance INTEGER NOT NULL, seed_balance INTEGER NOT NULL,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS tokens(token TEXT PRIMARY KEY, account_id INTEGER NOT NULL,
  created_at INTEGER NOT NULL, revoked INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS sign_ins(request_id TEXT PRIMARY KEY, device_id TEXT,
  device_name TEXT, platform TEXT, x_platform TEXT, created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL, status TEXT NOT NULL, account_id INTEGER, token TEXT);
CREATE TABLE IF NOT EXISTS ledger(id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL,
  kind TEXT NOT NULL, ref TEXT NOT NULL, amount INTEGER NOT NULL, state TEXT NOT NULL,
  created_at INTEGER NOT NULL, settled_at INTEGER, UNIQUE(kind, ref));
CREATE TABLE IF NOT EXISTS installs(operation_id TEXT PRIMARY KEY, account_id INTEGER NOT NULL,
  app_key TEXT, app_name TEXT, app_id TEXT, device_name TEXT, device_udid TEXT, platform TEXT,
  bundle_id TEXT, state TEXT NOT NULL, refund_error TEXT, created_at INTEGER NOT NULL,
  settled_at INTEGER);
CREATE TABLE IF NOT EXISTS failure_reports(id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL,
  body TEXT NOT NULL, created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS promo_codes(code TEXT PRIMARY KEY, amount INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS promo_uses(code TEXT NOT NULL, account_id INTEGER NOT NULL,
  created_at INTEGER NOT NULL, PRIMARY KEY(code, account_id));
CREATE TABLE IF NOT EXISTS orders(id TEXT PRIMARY KEY, account_id INTEGER NOT NULL,
  quantity INTEGER NOT NULL, amount INTEGER NOT NULL, code TEXT, status TEXT NOT NULL,
  created_at INTEGER NOT NULL, paid_at INTEGER);
CREATE TABLE IF NOT EXISTS uploads(id TEXT PRIMARY KEY, account_id INTEGER NOT NULL,
  operation_id TEXT, sha256 TEXT NOT NULL, size INTEGER NOT NULL, received INTEGER NOT NULL,
  name TEXT, version TEXT, app_id TEXT, bundle_id TEXT, state TEXT NOT NULL,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS upload_chunks(upload_id TEXT NOT NULL, offset INTEGER NOT NULL,
  data BLOB NOT NULL, PRIMARY KEY(upload_id, offset));
CREATE TABLE IF NOT EXISTS download_grants(grant_id TEXT PRIMARY KEY, upload_id TEXT NOT NULL,
  account_id INTEGER NOT NULL, price INTEGER NOT NULL, state TEXT NOT NULL,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS grant_keys(account_id INTEGER NOT NULL, request_key TEXT NOT NULL,
  grant_id TEXT NOT NULL, PRIMARY KEY(account_id, request_key));
CREATE TABLE IF NOT EXISTS calls(id INTEGER PRIMARY KEY, at INTEGER NOT NULL, method TEXT,
  path TEXT, query TEXT, x_platform TEXT, account TEXT, status INTEGER, headers TEXT, body TEXT);
)SQL");
}

// Accounts and promo codes are seeded once per database; a restart on the
// same file keeps balances and uses.
void Service::applySeed() {
  std::lock_guard lock(mu_);
  Transaction tx(db_);
  for (const auto& p : seed_.promoCodes)
    db_.run("INSERT OR REPLACE INTO promo_codes(code, amount) VALUES(?, ?)", p.code, p.amount);
  for (const auto& a : seed_.accounts)
    db_.run(
        "INSERT OR IGNORE INTO accounts(email, name, balance, seed_balance, created_at) "
        "VALUES(?, ?, ?, ?, ?)",
        a.email, a.name, a.balance, a.balance, now());
  tx.commit();
}

int64_t Service::now() const {
  // clockOffset_ shifts every timestamp the service writes.
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
             .count() +
         clockOffset_.load();
}

bool Service::pause(double seconds) {
  std::unique_lock lock(stopMu_);
  // The predicate form of wait_for returns true only when stopping_ is set, so pause gives true
  // after a full wait and false on stop.
  return !stopCv_.wait_for(lock, std::chrono::duration<double>(seconds),
                           [this] { return stopping_; });
}

// Every handler goes through here: armed body faults are applied and an
// escaped exception becomes a 500 instead of a dropped connection.
void Service::route(const std::string& method, const std::string& pattern, Handler handler) {
  auto wrapped = [this, handler](const Request& req, Response& res) {
    try {
      handler(req, res);
    } catch (const std::exception& e) {
      std::cerr << "zz-reference-service: " << req.method << " " << req.path << ": " << e.what()
                << std::endl;
      replyDetail(res, 500, "Внутренняя ошибка сервера.");
    }
    // This is skipped when the handler already set a content provider, because streamBody captured
    // the fault itself.
    if (tFault && tFault->shapesBody() && !res.content_provider_) applyBodyFault(*tFault, res);
  };
  if (method == "GET")
    server_.Get(pattern, wrapped);
  else if (method == "POST")
    server_.Post(pattern, wrapped);
  else if (method == "DELETE")
    server_.Delete(pattern, wrapped);
}

// Streams a finished body in blocks so a fault can cut or stall it.
void Service::applyBodyFault(const Fault&, Response& res) {
  // The body moves into a shared_ptr so the provider lambda can still read it after this function
  // returns.
  auto body = std::make_shared<std::string>(std::move(res.body));
  std::string type = res.get_header_value("Content-Type");
  res.body.clear();
  streamBody(res, static_cast<int64_t>(body->size()),
             type.empty() ? "application/octet-stream" : type,
             [body](int64_t offset, int64_t length) { return body->substr(offset, length); });
}

void Service::streamBody(Response& res, int64_t size, const std::string& contentType,
                         std::function<std::string(int64_t, int64_t)> read, int64_t blockSize) {
  // The fault is copied now, so clearing tFault later does not change how this stream behaves.
  std::optional<Fault> fault = tFault;
  // The flag is shared by every provider call, so the stream stalls at most once.
  auto stalled = std::make_shared<bool>(false);
  res.set_content_provider(
      static_cast<size_t>(size), contentType,
      [this, fault, stalled, read, blockSize](size_t offset, size_t length,
                                              httplib::DataSink& sink) {
        int64_t at = static_cast<int64_t>(offset);
        int64_t block = std::min<int64_t>(static_cast<int64_t>(length), blockSize);
        if (fault) {
          // closeAfter below 0 disables the cut; returning false aborts the response at that
          // offset.
          if (fault->closeAfter >= 0 && at >= fault->closeAfter) return false;
          if (fault->stallSeconds > 0 && !*stalled && at >= fault->stallAfter) {
            *stalled = true;
            // pause returns false on stop, so a stalled stream ends at once instead of holding up
            // shutdown.
            if (!pause(fault->stallSeconds)) return false;
          }
          // With closeAfter 100, the first call gets min(65536, 100 - 0) = 100 bytes, and the next
          // call at offset 100 returns false.
          if (fault->closeAfter >= 0) block = std::min(block, fault->closeAfter - at);
          // Before the stall, blocks end exactly at stallAfter: with stallAfter 10 the first block
          // has 10 bytes and the call at offset 10 stalls.
          if (fault->stallSeconds > 0 && !*stalled) block = std::min(block, fault->stallAfter - at);
        }
        std::string data = read(at, block);
        // An empty read ends the stream instead of looping forever at the same offset.
        if (data.empty()) return false;
        return sink.write(data.data(), data.size());
      });
}

void Service::recordCall(const Request& req, const Response& res) {
  // Only desktop API calls and "/lookup" are recorded.
  if (req.path.rfind(kApiPrefix, 0) != 0 && req.path != "/lookup") return;
  std::string body;
  // JSON bodies are kept up to the limit; any other non-empty body is stored as a JSON string such
  // as "1234 bytes".
  if (req.get_header_value("Content-Type").find("json") != std::string::npos)
    body = req.body.substr(0, kRecordedBodyLimit);
  else if (!req.body.empty())
    body = JSON(std::to_string(req.body.size()) + " bytes").dump();
  JSON headers = JSON::object();
  for (const char* name :
       {"Accept", "Content-Type", "X-Platform", "X-Icon-Fmt", "User-Agent", "Idempotency-Key"})
    if (req.has_header(name)) headers[name] = req.get_header_value(name);
  // Only the presence of Authorization is stored, as a boolean, never the token itself.
  headers["Authorization"] = req.has_header("Authorization");
  size_t mark = req.target.find('?');
  std::string query = mark == std::string::npos ? std::string() : req.target.substr(mark + 1);
  // The lock covers accountByToken as well, since both it and the insert use db_.
  std::lock_guard lock(mu_);
  auto account = accountByToken(req);
  db_.run(
      "INSERT INTO calls(at, method, path, query, x_platform, account, status, headers, body) "
      "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
      now(), req.method, apiRelative(req.path), query, req.get_header_value("X-Platform"),
      account ? account->email : std::string(), res.status, headers.dump(), body);
}

int Service::bind(const std::string& host, int port) {
  // bind_to_any_port returns the port it chose; bind_to_port only reports success, so failure maps
  // to -1.
  int bound =
      port == 0 ? server_.bind_to_any_port(host) : (server_.bind_to_port(host, port) ? port : -1);
  if (bound > 0) {
    std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    baseUrl_ = "http://" + shown + ":" + std::to_string(bound) + "/";
  }
  return bound;
}

void Service::run() { server_.listen_after_bind(); }

void Service::stop() {
  {
    std::lock_guard lock(stopMu_);
    // Setting the flag under stopMu_ guarantees that a pause checking its predicate sees it, and
    // notify_all then wakes every stalled stream.
    stopping_ = true;
  }
  stopCv_.notify_all();
  server_.stop();
}

}  // namespace refsvc
