/*
 * Keeps one JSON account object in a single file, encrypted with AES-256-GCM under a key derived
 * from a passphrase. writeAccount draws a fresh salt and nonce on each write and lays the file out
 * as magic, salt, nonce, ciphertext and tag. readAccount splits a file by those same fixed
 * lengths, derives the key again from the stored salt and decrypts. Both therefore depend on the
 * shared layout constants and iteration count. removeAccount deletes the file and reports a
 * failure as text.
 */
#include "account_vault.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr char kMagic[] = "SIMIPAT1";
// Field sizes of the file layout. Their sum, 52 bytes, is the smallest valid file, with empty
// ciphertext.
constexpr size_t kMagicLen = 8, kSaltLen = 16, kIvLen = 12, kTagLen = 16;

// PBKDF2 with HMAC-SHA256, 2000 iterations and the 16-byte salt gives the 32-byte AES-256 key.
// Reading succeeds only with the same passphrase, salt and count used for writing.
std::vector<unsigned char> deriveKey(const std::string& passphrase, const unsigned char* salt) {
  std::vector<unsigned char> key(32);
  PKCS5_PBKDF2_HMAC(passphrase.data(), static_cast<int>(passphrase.size()), salt, kSaltLen, 2000,
                    EVP_sha256(), static_cast<int>(key.size()), key.data());
  return key;
}

std::string accountFile(const std::string& configDir) { return configDir + "/account"; }

}  // namespace

VaultResult readAccount(const std::string& configDir, const std::string& passphrase) {
  VaultResult r;
  std::ifstream in(accountFile(configDir), std::ios::binary);
  // If the file cannot be opened, the status stays Missing.
  if (!in) return r;
  const std::vector<unsigned char> blob((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  // Every later early return reports DecryptFailed, so a short file, a wrong magic, a wrong
  // passphrase and non-object JSON all look alike to the caller.
  r.status = VaultRead::DecryptFailed;
  if (blob.size() < kMagicLen + kSaltLen + kIvLen + kTagLen ||
      !std::equal(kMagic, kMagic + kMagicLen, blob.begin()))
    return r;
  const unsigned char* salt = blob.data() + kMagicLen;
  const unsigned char* iv = salt + kSaltLen;
  const unsigned char* body = iv + kIvLen;
  // The ciphertext is whatever lies between the 36-byte header and the trailing 16-byte tag; a
  // 100-byte file holds 48 bytes of it.
  const int bodyLen = static_cast<int>(blob.size() - kMagicLen - kSaltLen - kIvLen - kTagLen);
  const unsigned char* tag = body + bodyLen;
  const auto key = deriveKey(passphrase, salt);

  // GCM output is as long as its input, so this leaves room to spare.
  std::vector<unsigned char> plain(bodyLen + 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0, total = 0;
  bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), iv) == 1 &&
            EVP_DecryptUpdate(ctx, plain.data(), &len, body, bodyLen) == 1;
  total = len;
  // The tag has to be set before DecryptFinal, which is where GCM verifies it; a wrong passphrase
  // or any altered byte fails there.
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagLen,
                                 const_cast<unsigned char*>(tag)) == 1;
  ok = ok && EVP_DecryptFinal_ex(ctx, plain.data() + total, &len) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return r;
  total += len;
  auto parsed =
      nlohmann::json::parse(std::string(plain.begin(), plain.begin() + total), nullptr, false);
  if (!parsed.is_object()) return r;
  r.status = VaultRead::Ok;
  r.account = parsed;
  return r;
}

bool writeAccount(const std::string& configDir, const std::string& passphrase,
                  const nlohmann::json& account) {
  std::error_code ec;
  fs::create_directories(configDir, ec);
  unsigned char salt[kSaltLen], iv[kIvLen], tag[kTagLen];
  // Every write gets its own salt and nonce, and so its own key and nonce pair.
  if (RAND_bytes(salt, kSaltLen) != 1 || RAND_bytes(iv, kIvLen) != 1) return false;
  const auto key = deriveKey(passphrase, salt);
  const std::string plain = account.dump();
  std::vector<unsigned char> body(plain.size() + 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0, total = 0;
  bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), iv) == 1 &&
            EVP_EncryptUpdate(ctx, body.data(), &len,
                              reinterpret_cast<const unsigned char*>(plain.data()),
                              static_cast<int>(plain.size())) == 1;
  total = len;
  ok = ok && EVP_EncryptFinal_ex(ctx, body.data() + total, &len) == 1;
  total += len;
  // The tag can only be read after EncryptFinal has run.
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagLen, tag) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return false;
  // The old file is truncated only once encryption has succeeded, so a failed encryption leaves it
  // as it was.
  std::ofstream out(accountFile(configDir), std::ios::binary | std::ios::trunc);
  out.write(kMagic, kMagicLen);
  out.write(reinterpret_cast<const char*>(salt), kSaltLen);
  out.write(reinterpret_cast<const char*>(iv), kIvLen);
  out.write(reinterpret_cast<const char*>(body.data()), total);
  out.write(reinterpret_cast<const char*>(tag), kTagLen);
  // The stream state reflects a failed open as well as any failed write.
  return static_cast<bool>(out);
}

bool removeAccount(const std::string& configDir, std::string& error) {
  std::error_code ec;
  // fs::remove returns false with no error code when there was no file, so the reason falls back
  // to fixed text.
  if (fs::remove(accountFile(configDir), ec)) return true;
  // Go's os.Remove wording: lower-case strerror text.
  std::string reason = ec ? ec.message() : "No such file or directory";
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
  error = "remove " + accountFile(configDir) + ": " + reason;
  return false;
}
