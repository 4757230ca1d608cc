/*
 * Performs one blocking HTTP exchange with libcurl, collecting the body in memory. A new easy
 * handle is created and cleaned up on each call. The status stays 0 whenever the transfer itself
 * fails.
 */
#include "tests/window/http_client.h"

#include <curl/curl.h>

namespace {

// Write callback: appends each chunk to the reply's body. Returning the full byte count tells
// libcurl the chunk was consumed; a shorter count would abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

HttpReply httpRequest(const std::string& method, const std::string& url, const std::string& body,
                      const std::string& contentType, long timeoutSeconds) {
  HttpReply reply;
  CURL* curl = curl_easy_init();
  if (!curl) return reply;
  curl_slist* headers = nullptr;
  // Only methods other than GET and DELETE send a body and a Content-Type.
  if (method != "GET" && method != "DELETE")
    headers = curl_slist_append(headers, ("Content-Type: " + contentType).c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (method != "GET" && method != "DELETE") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    // The explicit size sends exactly body.size() bytes rather than stopping at a NUL.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeoutSeconds);
  // Stops libcurl from using signals for its timeout.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Skips any proxy set in the environment, so loopback URLs reach the local service directly.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  // The status is read only on success. A refused or timed-out request keeps 0 even if part of a
  // body arrived.
  if (curl_easy_perform(curl) == CURLE_OK)
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return reply;
}
