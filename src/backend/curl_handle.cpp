/*
 * Shared libcurl setup: global initialisation runs once before the first easy handle is made, and
 * applyCommon gives a handle the options every request and download use.
 */
#include "backend/curl_handle.h"

#include <mutex>

void ensureCurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

CurlHandle::CurlHandle() {
  ensureCurlGlobalInit();
  easy_ = curl_easy_init();
}

CurlHandle::~CurlHandle() {
  if (headers_) curl_slist_free_all(headers_);
  if (easy_) curl_easy_cleanup(easy_);
}

void CurlHandle::applyCommon(const std::string& url, const HttpHeaders& headers) {
  curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy_, CURLOPT_USERAGENT, "Zezaduv58");
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "");
  for (const auto& [name, value] : headers) {
    const std::string line = name + ": " + value;
    // A failed append returns null; that line is then dropped and the list built so far stays
    // attached.
    if (curl_slist* grown = curl_slist_append(headers_, line.c_str())) headers_ = grown;
  }
  if (headers_) curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
}
