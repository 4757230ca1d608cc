#pragma once

#include <sys/types.h>

#include <string>

// A private virtual X server for one test process; DISPLAY points at it while
// it runs.
class XvfbServer {
 public:
  XvfbServer() = default;
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  ~XvfbServer() { stop(); }

  // Starts Xvfb on a free display number; false (with why) when it cannot.
  bool start(std::string& why);
  void stop();
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};
