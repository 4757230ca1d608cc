#pragma once

#include <curl/curl.h>

#include <string>

#include "backend/http_response.h"

// Runs curl_global_init once per process, whichever thread comes first.
void ensureCurlGlobalInit();

// Owns one easy handle and the header list attached to it; both are freed
// on every exit path.
class CurlHandle {
 public:
  CurlHandle();
  ~CurlHandle();
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;

  CURL* get() const { return easy_; }
  explicit operator bool() const { return easy_ != nullptr; }

  // Options every transfer shares: URL, user agent, no signals, every
  // content encoding libcurl decodes, and the header lines when there are any.
  void applyCommon(const std::string& url, const HttpHeaders& headers);

 private:
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
};
