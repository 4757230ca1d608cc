// Hex digests over OpenSSL's EVP interface.
#pragma once

#include <openssl/evp.h>

#include <string>
#include <string_view>

namespace refsvc {

// Incremental digest; algorithm is "sha1", "sha256" or "sha384".
class Digest {
 public:
  explicit Digest(const std::string& algorithm = "sha256");
  ~Digest();
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;
  void update(std::string_view bytes);
  std::string hex();  // lower-case; finishes the digest

 private:
  EVP_MD_CTX* ctx_;
};

std::string hexDigest(const std::string& algorithm, std::string_view bytes);
std::string randomHex(size_t bytes);
std::string newUuid();

}  // namespace refsvc
