#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

// Lower-case hex digests.

std::string sha256Hex(const void* data, size_t size);

// SHA-1, SHA-256 or SHA-384 for a digestSize of 20, 32 or 48 bytes (half the
// length of the hex the caller expects); "" for any other size.
std::string digestHex(size_t digestSize, const void* data, size_t size);

// Streams the file through one 64 KiB buffer; "" when it cannot be opened.
std::string sha256File(const std::filesystem::path& path);

// SHA-256 of bytes that arrive in pieces (a download as it streams in).
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void update(const void* data, size_t size);
  // The digest of everything added; "" when the digest could not be made.
  // Ends the stream: later updates are ignored.
  std::string hex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
  bool ok_ = true;
};
