// Streaming download benchmark on loopback.
//   zz_bench_fetch serve <bytes>             serves GET /file of that size, prints the port
//   zz_bench_fetch fetch <url> <path> <bytes> downloads with httpFetchToFile and prints
//                                             "seconds=<s> peak_rss_kib=<k>"
#include <httplib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "backend/http_fetch.h"

namespace {

int serve(uint64_t size) {
  // Static, so the content lambda can use it without a capture and it lives as long as the server;
  // the body is all 'x'.
  static const std::string block(1 << 20, 'x');
  httplib::Server server;
  server.Get("/file", [size](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(size, "application/octet-stream",
                             [](size_t, size_t length, httplib::DataSink& sink) {
                               // Each call writes at most 1 MiB whatever the offset, since every
                               // byte is the same; httplib keeps calling until size bytes are
                               // sent.
                               return sink.write(block.data(), std::min(length, block.size()));
                             });
  });
  // Any free port on loopback only; a failure returns 1 before anything is printed.
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  // endl flushes, so a parent reading the pipe gets the port while listen blocks.
  std::cout << port << std::endl;
  return server.listen_after_bind() ? 0 : 1;
}

int fetch(const std::string& url, const std::string& path, uint64_t size) {
  std::string error;
  const auto started = std::chrono::steady_clock::now();
  // Only the download itself is timed.
  const bool ok = httpFetchToFile(url, {}, path, size, nullptr, nullptr, error);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (!ok) {
    std::cerr << "fetch failed: " << error << "\n";
    return 1;
  }
  // On Linux ru_maxrss is the peak resident size in KiB over the whole process, not just the
  // fetch.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("seconds=%.3f peak_rss_kib=%ld\n", seconds, usage.ru_maxrss);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  // Non-numeric text makes strtoull return 0.
  if (mode == "serve" && argc == 3) return serve(std::strtoull(argv[2], nullptr, 10));
  if (mode == "fetch" && argc == 5)
    return fetch(argv[2], argv[3], std::strtoull(argv[4], nullptr, 10));
  std::cerr << "usage: zz_bench_fetch serve <bytes> | fetch <url> <path> <bytes>\n";
  return 2;
}
