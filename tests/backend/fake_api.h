#pragma once

#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/backend/loopback_server.h"
#include "tests/support/temp_dir.h"

// A scripted API on loopback: each path answers a fixed status and body and
// every call is recorded. config() is a folder whose "server.url" points at
// it.
class FakeApi {
 public:
  struct Call {
    std::string method;
    std::string path;
    std::string query;
    std::string body;
    httplib::Headers headers;
  };

  FakeApi() {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      std::string query;
      for (const auto& [k, v] : req.params) query += (query.empty() ? "" : "&") + k + "=" + v;
      calls_.push_back({req.method, req.path, query, req.body, req.headers});
      auto it = replies_.find(req.method + " " + req.path);
      if (it == replies_.end()) {
        res.status = 404;
        res.set_content("{\"detail\": \"Not found.\"}", "application/json");
        return;
      }
      res.status = it->second.first;
      res.set_content(it->second.second, "application/json");
    };
    srv_.server().Get(R"(/api/.*)", handler);
    srv_.server().Post(R"(/api/.*)", handler);
    srv_.start();
    std::ofstream(config_.path() + "/server.url") << srv_.url("/api") << " \n";
  }

  // method is "GET" or "POST"; path is relative to the API root.
  void reply(const std::string& method, const std::string& path, int status,
             const std::string& body) {
    std::lock_guard lock(mutex_);
    replies_[method + " /api/" + path] = {status, body};
  }

  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  Call lastCall() const {
    std::lock_guard lock(mutex_);
    return calls_.empty() ? Call{} : calls_.back();
  }

  const std::string& config() const { return config_.path(); }

 private:
  TempDir config_;
  mutable std::mutex mutex_;
  std::map<std::string, std::pair<int, std::string>> replies_;
  std::vector<Call> calls_;
  LoopbackServer srv_;
};
