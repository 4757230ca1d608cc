#include "backend/http_request.h"

#include "backend/curl_handle.h"

namespace {

// Keeps each block while the body stays within the bound; refusing a block
// ends the transfer with a write error.
size_t appendBody(char* data, size_t size, size_t count, void* userdata) {
  auto* body = static_cast<std::string*>(userdata);
  const size_t n = size * count;
  if (body->size() + n > kMaxResponseBody) return 0;
  body->append(data, n);
  return n;
}

}  // namespace

HttpResponse httpRequest(const std::string& url, const std::string& method,
                         const HttpHeaders& headers, const std::optional<std::string_view>& body,
                         int32_t timeoutMs) {
  HttpResponse response;
  CurlHandle curl;
  if (!curl) {
    response.failed = true;
    response.error = "curl";
    return response;
  }
  CURL* h = curl.get();
  HttpHeaders lines = headers;
  // A POST without a body still states its empty length: servers and
  // proxies may refuse a POST that has none (411).
  if (!body && method != "GET" && method != "HEAD") lines.emplace_back("Content-Length", "0");
  curl.applyCommon(url, lines);
  const long timeout = timeoutMs > 0 ? timeoutMs : 30000;
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeout);
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (method == "HEAD") curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  if (body) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.body);

  const CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    response.failed = true;
    response.error = curl_easy_strerror(rc);
    return response;
  }
  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  response.status = static_cast<int32_t>(code);
  return response;
}
