#pragma once

#include <string>

// One blocking HTTP exchange over loopback (libcurl), for the driver and the
// reference service's admin paths.
struct HttpReply {
  long status = 0;  // 0: no answer (refused, timed out)
  std::string body;
};

HttpReply httpRequest(const std::string& method, const std::string& url,
                      const std::string& body = {},
                      const std::string& contentType = "application/json",
                      long timeoutSeconds = 60);
