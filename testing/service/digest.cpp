/*
 * Hex helpers over OpenSSL. Digest wraps an EVP context that hashes incrementally with an
 * algorithm looked up by name. hexDigest hashes one buffer in a single call. randomHex draws bytes
 * from RAND_bytes. newUuid shapes 16 random bytes into version-4 UUID text. All output is
 * lower-case hex.
 */
#include "digest.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace refsvc {

namespace {
std::string toHex(const unsigned char* data, size_t size) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    // High nibble first, then low nibble. For example, byte 0xAB becomes "ab".
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}
}  // namespace

Digest::Digest(const std::string& algorithm) : ctx_(EVP_MD_CTX_new()) {
  const EVP_MD* md = EVP_get_digestbyname(algorithm.c_str());
  // An unknown name yields a null md. The context is freed here because a throwing constructor
  // never reaches the destructor.
  if (!ctx_ || !md || EVP_DigestInit_ex(ctx_, md, nullptr) != 1) {
    EVP_MD_CTX_free(ctx_);
    throw std::runtime_error("unsupported digest " + algorithm);
  }
}

Digest::~Digest() { EVP_MD_CTX_free(ctx_); }

void Digest::update(std::string_view bytes) { EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()); }

std::string Digest::hex() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(ctx_, out, &size);
  // size is the digest's own length, for example 32 bytes for sha256, which gives 64 hex
  // characters.
  return toHex(out, size);
}

std::string hexDigest(const std::string& algorithm, std::string_view bytes) {
  Digest d(algorithm);
  d.update(bytes);
  return d.hex();
}

std::string randomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1)
    throw std::runtime_error("no random bytes");
  return toHex(reinterpret_cast<const unsigned char*>(raw.data()), bytes);
}

std::string newUuid() {
  std::string h = randomHex(16);
  // Index 12 is the first digit of the third group and is set to the version digit 4. Index 16 is
  // the first digit of the fourth group and becomes one of 8, 9, a or b, chosen by its character
  // code modulo 4.
  h[12] = '4';
  h[16] = "89ab"[h[16] % 4];
  // Splits the 32 hex characters into groups of 8-4-4-4-12.
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
         "-" + h.substr(20);
}

}  // namespace refsvc
