// The reference service: the desktop API under "/api/desktop/", the sign-in
// and payment pages, and the loopback-only admin paths used by tests.
#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "database.h"
#include "faults.h"
#include "seed.h"

namespace refsvc {

using httplib::Request;
using httplib::Response;

struct Account {
  int64_t id = 0;
  std::string email;
  std::string name;
  int64_t balance = 0;
};

class Service {
 public:
  Service(Seed seed, const std::string& dbPath);

  // Binds the listening socket; port 0 picks a free one. Returns the port or -1.
  int bind(const std::string& host, int port);
  void run();   // serves until stop()
  void stop();  // safe from any thread
  std::string baseUrl() const { return baseUrl_; }

 private:
  using Handler = std::function<void(const Request&, Response&)>;

  // --- set-up (service.cpp)
  void createSchema();
  void applySeed();
  void route(const std::string& method, const std::string& pattern, Handler handler);
  void recordCall(const Request& req, const Response& res);
  void applyBodyFault(const Fault& fault, Response& res);
  // Sends size bytes produced by read(offset, length) in blocks; an armed
  // fault of the current call may cut or stall the stream.
  void streamBody(Response& res, int64_t size, const std::string& contentType,
                  std::function<std::string(int64_t, int64_t)> read, int64_t blockSize = 65536);
  int64_t now() const;
  // Waits up to the given time; false when the service is stopping.
  bool pause(double seconds);

  // --- accounts and ledger (ledger.cpp)
  std::optional<Account> accountByToken(const Request& req);
  std::optional<Account> accountById(int64_t id);
  // Replies 401 and returns nullopt without a valid token.
  std::optional<Account> requireAccount(const Request& req, Response& res);
  int64_t accountForEmail(const std::string& email);
  int64_t balanceOf(int64_t account);
  // Adds a ledger entry and moves the balance by its amount.
  void post(int64_t account, const std::string& kind, const std::string& ref, int64_t amount,
            const std::string& state);
  // Changes an entry's state; a move to "refunded" gives the money back.
  void settle(const std::string& kind, const std::string& ref, const std::string& state);
  std::string issueToken(int64_t account);
  JSON userJson(const Account& account);
  JSON ledgerJson(int64_t account);

  // --- route groups, one file each
  void routeAuth();
  void routeWallet();
  void routeBilling();
  void routeCabinet();
  void routeCarrier();
  void routePages();
  void routeAdmin();
  void routeLookup();

  // Approves or denies a pending sign-in; returns "" or a Russian reason.
  std::string decideSignIn(const std::string& requestId, const std::string& email, bool approve);
  // Marks an order paid and credits it once; returns "" or a Russian reason.
  std::string payOrder(const std::string& orderId);

  // helpers of the cabinet
  JSON packageJson(const std::string& uploadId);
  std::string readUpload(const std::string& uploadId, int64_t offset, int64_t length);

  Seed seed_;
  Database db_;
  std::mutex mu_;  // guards db_ and every multi-step change of the state
  Faults faults_;
  httplib::Server server_;
  std::string baseUrl_;
  std::atomic<int64_t> clockOffset_{0};
  std::mutex stopMu_;
  std::condition_variable stopCv_;
  bool stopping_ = false;
};

// Helpers shared by the route files.
void replyJson(Response& res, int status, const JSON& body);
void replyDetail(Response& res, int status, const std::string& detail, JSON extra = JSON::object());
// The request body as a JSON object; an empty or non-object body gives {}.
JSON bodyObject(const Request& req);
std::string htmlEscape(const std::string& text);
bool isLoopback(const std::string& address);
std::string userCode(const std::string& requestId);

}  // namespace refsvc
