/*
 * Downloads one URL straight to a file with libcurl, keeping per-transfer state in a FetchTarget
 * that the write and progress callbacks share through their userdata pointer. The write callback
 * checks for cancel, enforces the expected size, writes the block, feeds the optional digest and
 * reports progress, in that order; returning 0 from it makes curl_easy_perform fail.
 * httpFetchToFile then turns the curl result, the recorded reason and the HTTP status into one
 * error string and removes the partial file on every failure.
 */
#include "backend/http_fetch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "backend/curl_handle.h"
#include "platform/digests.h"
#include "platform/files.h"

namespace {

struct FetchTarget {
  int fd = -1;
  uint64_t written = 0;
  uint64_t expected = 0;
  // Point at the caller's std::function objects, which outlive the transfer because
  // curl_easy_perform runs inside httpFetchToFile.
  const std::function<void(uint64_t)>* onProgress = nullptr;
  const std::function<bool()>* shouldCancel = nullptr;
  Sha256Stream* digest = nullptr;
  std::string reason;
};

bool cancelRequested(FetchTarget& t) {
  if (!*t.shouldCancel || !(*t.shouldCancel)()) return false;
  t.reason = "отменено";
  return true;
}

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

size_t writeToFile(char* data, size_t size, size_t count, void* userdata) {
  auto& t = *static_cast<FetchTarget*>(userdata);
  const size_t n = size * count;
  if (cancelRequested(t)) return 0;
  // Counted before writing, so an oversized block is refused whole: with expected 100, blocks of
  // 60 and 60 give 120 on the second and none of it reaches the file.
  t.written += n;
  if (t.written > t.expected) {
    t.reason = "файл больше ожидаемого";
    return 0;
  }
  if (!writeAll(t.fd, data, n)) {
    t.reason = "не удалось записать файл";
    return 0;
  }
  if (t.digest) t.digest->update(data, n);
  if (*t.onProgress) (*t.onProgress)(n);
  return n;
}

// Also polled while no data arrives, so a cancel takes effect during a stall.
int checkCancel(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return cancelRequested(*static_cast<FetchTarget*>(userdata)) ? 1 : 0;
}

bool allowedAddress(const std::string& url) {
  return url.starts_with("https://") || url.starts_with("http://127.0.0.1") ||
         url.starts_with("http://localhost");
}

}  // namespace

bool httpFetchToFile(const std::string& url, const HttpHeaders& headers, const std::string& path,
                     uint64_t expectedSize, const std::function<void(uint64_t)>& onProgress,
                     const std::function<bool()>& shouldCancel, std::string& error,
                     Sha256Stream* digest) {
  if (!allowedAddress(url)) {
    error = "небезопасный адрес";
    return false;
  }
  CurlHandle curl;
  if (!curl) {
    error = "сеть недоступна";
    return false;
  }
  CURL* h = curl.get();
  curl.applyCommon(url, headers);
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 0L);
  // Aborts when under 1 byte per second arrives for 60 seconds; with no overall timeout, this is
  // the only limit on a slow but moving download.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  // Larger blocks mean fewer write calls on multi-gigabyte downloads.
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 262144L);

  const std::filesystem::path target(path);
  if (target.has_parent_path()) ensureDir(target.parent_path());
  FetchTarget t;
  t.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (t.fd < 0) {
    error = "не удалось записать файл";
    return false;
  }
  t.expected = expectedSize;
  t.onProgress = &onProgress;
  t.shouldCancel = &shouldCancel;
  t.digest = digest;
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeToFile);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, checkCancel);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

  const CURLcode rc = curl_easy_perform(h);
  // Closed before any result is judged so the descriptor is released on every path; a failed close
  // is still treated as a write failure below.
  const bool closed = ::close(t.fd) == 0;
  if (rc != CURLE_OK) {
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    // A reason set by a callback wins; otherwise a status of 300 or more, as CURLOPT_FAILONERROR
    // yields for 4xx and 5xx, is reported, and anything lower counts as an interrupted transfer.
    if (!t.reason.empty())
      error = t.reason;
    else if (code < 300)
      error = "загрузка прервалась";
    else
      error = "сервер вернул " + std::to_string(code);
    ::unlink(path.c_str());
    return false;
  }
  if (!closed) {
    error = "не удалось записать файл";
    ::unlink(path.c_str());
    return false;
  }
  // Catches a short body: the write callback only stops excess, so a transfer that ends early but
  // successfully is rejected here.
  if (t.written != expectedSize) {
    error = "файл скачан не полностью";
    ::unlink(path.c_str());
    return false;
  }
  return true;
}
