// Test helper: runs zz-reference-service on a free loopback port with a
// private database and the default seed, and talks to it over plain HTTP.
// Header-only; needs ZZ_BINARY_DIR and ZZ_SOURCE_DIR (defined for every test).
//
//   zztest::ServiceFixture service;
//   service.writeServerUrl(bundleDir);          // point the client at it
//   std::string token = service.tokenFor();      // signed-in demo account
//   service.approveSignIn(requestId);            // press «Подтвердить вход» on the page
//   service.armFault({{"path", "consume/"}, {"status", 503}});
//   nlohmann::json ledger = service.ledger();
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zztest {

struct HttpReply {
  int status = 0;         // 0: no reply at all
  bool complete = false;  // the whole body announced by Content-Length arrived
  std::string body;
  std::map<std::string, std::string> headers;  // names in lower case
  nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

namespace detail {

inline std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

inline std::string dechunk(const std::string& raw, bool& complete) {
  std::string out;
  size_t pos = 0;
  complete = false;
  while (pos < raw.size()) {
    size_t eol = raw.find("\r\n", pos);
    if (eol == std::string::npos) return out;
    size_t size = std::strtoul(raw.substr(pos, eol - pos).c_str(), nullptr, 16);
    pos = eol + 2;
    if (size == 0) {
      complete = true;
      return out;
    }
    if (pos + size > raw.size()) {
      out += raw.substr(pos);
      return out;
    }
    out += raw.substr(pos, size);
    pos += size + 2;
  }
  return out;
}

}  // namespace detail

// One HTTP/1.1 exchange with 127.0.0.1:port (Connection: close).
inline HttpReply httpCall(int port, const std::string& method, const std::string& target,
                          const std::string& body = {}, const HeaderList& headers = {},
                          int timeoutMs = 30000) {
  HttpReply reply;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return reply;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return reply;
  }
  std::string request = method + " " + (target.empty() || target[0] != '/' ? "/" : "") + target +
                        " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\n";
  for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
  request += "\r\n" + body;
  for (size_t sent = 0; sent < request.size();) {
    ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      ::close(fd);
      return reply;
    }
    sent += static_cast<size_t>(n);
  }
  std::string raw;
  char buffer[65536];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    raw.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);

  size_t headEnd = raw.find("\r\n\r\n");
  if (headEnd == std::string::npos || raw.compare(0, 5, "HTTP/") != 0) return reply;
  std::string head = raw.substr(0, headEnd);
  reply.status = std::atoi(head.c_str() + head.find(' ') + 1);
  size_t line = head.find("\r\n");
  while (line != std::string::npos) {
    size_t next = head.find("\r\n", line + 2);
    std::string h =
        head.substr(line + 2, next == std::string::npos ? std::string::npos : next - line - 2);
    size_t colon = h.find(':');
    if (colon != std::string::npos) {
      size_t v = h.find_first_not_of(' ', colon + 1);
      reply.headers[detail::lower(h.substr(0, colon))] = v == std::string::npos ? "" : h.substr(v);
    }
    line = next;
  }
  std::string rest = raw.substr(headEnd + 4);
  if (detail::lower(reply.headers["transfer-encoding"]) == "chunked") {
    reply.body = detail::dechunk(rest, reply.complete);
  } else {
    reply.body = rest;
    auto it = reply.headers.find("content-length");
    reply.complete = it == reply.headers.end() || rest.size() == std::stoull(it->second);
  }
  return reply;
}

class ServiceFixture {
 public:
  struct Options {
    std::string seed = ZZ_SOURCE_DIR "/testing/service/seed.json";
    std::string binary = ZZ_BINARY_DIR "/testing/service/zz-reference-service";
  };

  ServiceFixture() : ServiceFixture(Options{}) {}
  // ZZ_REFERENCE_SERVICE, when set, names another build of the service
  // (e.g. a sanitizer build) to run instead of the default one.
  explicit ServiceFixture(Options options) : options_(std::move(options)) {
    if (const char* other = std::getenv("ZZ_REFERENCE_SERVICE"); other && *other)
      options_.binary = other;
    std::string pattern = (std::filesystem::temp_directory_path() / "zz-service-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    start(0);
  }

  ~ServiceFixture() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  ServiceFixture(const ServiceFixture&) = delete;
  ServiceFixture& operator=(const ServiceFixture&) = delete;

  // "http://127.0.0.1:<port>/"
  const std::string& baseUrl() const { return baseUrl_; }
  // The API root the client uses: baseUrl() + "api/desktop/".
  std::string apiRoot() const { return baseUrl_ + "api/desktop/"; }
  int port() const { return port_; }
  std::filesystem::path dbPath() const { return dir_ / "service.sqlite"; }
  // A private scratch folder removed with the fixture.
  const std::filesystem::path& dir() const { return dir_; }

  // Stops the service and starts it again on the same database and port.
  void restart() {
    int port = port_;
    stop();
    start(port);
  }

  // Writes "server.url" (the API root) into a folder, e.g. beside the executable.
  void writeServerUrl(const std::filesystem::path& folder) const {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "server.url") << apiRoot() << "\n";
  }

  // A raw call; path is relative to the base URL ("api/desktop/me", "admin/ledger").
  HttpReply request(const std::string& method, const std::string& path,
                    const std::string& body = {}, const HeaderList& headers = {},
                    int timeoutMs = 30000) const {
    return httpCall(port_, method, path, body, headers, timeoutMs);
  }

  // A call of the desktop API as the client makes it; token may be empty.
  HttpReply api(const std::string& method, const std::string& path,
                const nlohmann::json& body = nullptr, const std::string& token = {}) const {
    HeaderList headers{{"Accept", "application/json"}, {"X-Platform", "mac"}};
    if (!token.empty()) headers.emplace_back("Authorization", "Token " + token);
    std::string text;
    if (!body.is_null()) {
      text = body.dump();
      headers.emplace_back("Content-Type", "application/json");
    }
    return request(method, "api/desktop/" + path, text, headers);
  }

  // An admin call ("faults", "ledger?email=...", ...); throws unless 2xx.
  nlohmann::json admin(const std::string& method, const std::string& path,
                       const nlohmann::json& body = nullptr) const {
    std::string text = body.is_null() ? std::string() : body.dump();
    HttpReply r = request(method, "admin/" + path, text, {{"Content-Type", "application/json"}});
    if (r.status < 200 || r.status > 299)
      throw std::runtime_error("admin " + path + " answered " + std::to_string(r.status) + ": " +
                               r.body);
    return r.json();
  }

  // Submits the approval page's form, as a person pressing «Подтвердить вход» would.
  bool approveSignIn(const std::string& requestId, const std::string& email = {}) const {
    std::string form = "request_id=" + requestId + "&action=approve";
    if (!email.empty()) form += "&email=" + email;
    return request("POST", "device/approve", form,
                   {{"Content-Type", "application/x-www-form-urlencoded"}})
               .status == 200;
  }

  // A fresh session token of an account (created with balance 0 when unknown).
  std::string tokenFor(const std::string& email = "demo@zezaduv58.local") const {
    return admin("POST", "token", {{"email", email}})["token"].get<std::string>();
  }

  // Arms a fault, e.g. {{"path","ipa/*/download"},{"close_after",100}}.
  void armFault(const nlohmann::json& fault) const { admin("POST", "faults", fault); }
  void clearFaults() const { admin("DELETE", "faults"); }

  nlohmann::json ledger(const std::string& email = "demo@zezaduv58.local") const {
    return admin("GET", "ledger?email=" + email);
  }
  int64_t balance(const std::string& email = "demo@zezaduv58.local") const {
    return ledger(email)["balance"].get<int64_t>();
  }
  // Recorded API calls whose path (relative to the API root) matches the pattern.
  nlohmann::json calls(const std::string& pattern = "*") const {
    return admin("GET", "calls?path=" + pattern)["calls"];
  }
  void advanceClock(int64_t seconds) const {
    admin("POST", "clock", {{"advance_seconds", seconds}});
  }

 private:
  void start(int port) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> args{options_.binary,      "--listen", "127.0.0.1",       "--port",
                                  std::to_string(port), "--db",     dbPath().string(), "--seed",
                                  options_.seed};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::dup2(out[1], STDOUT_FILENO);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c;
    pollfd p{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 15000) > 0 &&
           ::read(out[0], &c, 1) == 1)
      line += c;
    ::close(out[0]);
    if (line.empty() || line.back() != '\n') {
      stop();
      throw std::runtime_error("zz-reference-service did not start (" + options_.binary + ")");
    }
    baseUrl_ = line.substr(0, line.size() - 1);
    size_t colon = baseUrl_.rfind(':');
    port_ = std::atoi(baseUrl_.c_str() + colon + 1);
  }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  Options options_;
  std::filesystem::path dir_;
  std::string baseUrl_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace zztest
