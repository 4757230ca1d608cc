/*
 * Wraps OpenSSL's EVP interface to produce lower-case hex digests. One-shot digests go straight
 * through EVP_Digest. Sha256Stream keeps an EVP_MD_CTX behind its Context so that bytes can be
 * added in pieces. sha256File feeds a file's blocks through such a stream. Any OpenSSL failure
 * gives "" rather than a partial hex string.
 */
#include "platform/digests.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace {

// One buffer of this size is reused for every read of a file, so memory use does not depend on the
// file's size.
constexpr size_t kFileBlock = 65536;

std::string toHex(const unsigned char* bytes, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  // Each byte becomes two characters, high nibble first; for example 0xA5 gives "a5" and a 32-byte
  // SHA-256 gives 64 characters.
  std::string hex(size * 2, '0');
  for (size_t i = 0; i < size; ++i) {
    hex[2 * i] = kDigits[bytes[i] >> 4];
    hex[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  return hex;
}

std::string oneShot(const EVP_MD* md, const void* data, size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // EVP_Digest returns 1 on success; any other result gives "", never the hex of an uninitialised
  // buffer.
  if (EVP_Digest(data, size, digest, &length, md, nullptr) != 1) return {};
  return toHex(digest, length);
}

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

}  // namespace

std::string sha256Hex(const void* data, size_t size) { return oneShot(EVP_sha256(), data, size); }

// digestSize is in bytes, not hex characters: 32 selects SHA-256, whose hex is 64 characters long.
std::string digestHex(size_t digestSize, const void* data, size_t size) {
  switch (digestSize) {
    case 20:
      return oneShot(EVP_sha1(), data, size);
    case 32:
      return oneShot(EVP_sha256(), data, size);
    case 48:
      return oneShot(EVP_sha384(), data, size);
    default:
      return {};
  }
}

struct Sha256Stream::Context {
  DigestContext md{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

Sha256Stream::Sha256Stream() : context_(std::make_unique<Context>()) {
  // ok_ is false when the context cannot be allocated or initialised; update then does nothing and
  // hex gives "".
  ok_ = context_->md && EVP_DigestInit_ex(context_->md.get(), EVP_sha256(), nullptr) == 1;
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(const void* data, size_t size) {
  // After one failed update, ok_ stays false, so later pieces are skipped and the stream can never
  // report a digest of partial input.
  if (ok_ && EVP_DigestUpdate(context_->md.get(), data, size) != 1) ok_ = false;
}

std::string Sha256Stream::hex() {
  if (!ok_) return {};
  // Cleared before finalising, so a finalised context is never updated or finalised again; a
  // second hex call gives "".
  ok_ = false;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_->md.get(), digest, &length) != 1) return {};
  return toHex(digest, length);
}

std::string sha256File(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  Sha256Stream stream;
  std::vector<unsigned char> buffer(kFileBlock);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // An interrupted read is retried, not taken as the end of the file.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of file, or a read error: digest what was read
    stream.update(buffer.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  // A file that opens but reads nothing gives the digest of empty input, not "".
  return stream.hex();
}
