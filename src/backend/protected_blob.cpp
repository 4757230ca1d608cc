/*
 * Encrypts and decrypts secrets under the keyring master key with AES-256-CBC. The blob is a
 * 4-byte magic, a 16-byte IV, then the ciphertext. dpapiProtect lets the key be created and draws
 * a fresh IV on each call. dpapiUnprotect never creates a key and reports every failure with the
 * same unreadable-session error.
 */
#include <openssl/evp.h>

#include <cstring>
#include <memory>

#include "backend/protected_secret.h"
#include "errors/app_error.h"
#include "platform/random_bytes.h"

namespace {

constexpr char kMagic[4] = {'Q', 'M', 'K', '1'};
constexpr size_t kHeader = 20;  // magic and IV
constexpr size_t kIvSize = 16;

const char* const kKeyringUnavailable =
    "Хранилище паролей недоступно. Разблокируйте хранилище паролей рабочего стола (GNOME Keyring "
    "или KWallet) и попробуйте снова.";
const char* const kUnreadable =
    "Не удалось прочитать сохранённую сессию Apple ID из хранилища паролей.";

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Runs the whole input through AES-256-CBC with PKCS#7 padding; false on any
// cipher failure, including bad padding on decryption.
bool runCipher(bool encrypt, const uint8_t* key, const uint8_t* iv, const uint8_t* in,
               size_t inSize, uint8_t* out, size_t& outSize) {
  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // Capping inSize keeps the int cast positive and leaves room for one padding block in the output
  // count.
  if (!ctx || inSize > static_cast<size_t>(INT32_MAX - 32)) return false;
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv, encrypt ? 1 : 0) != 1)
    return false;
  int n = 0;
  int tail = 0;
  if (EVP_CipherUpdate(ctx.get(), out, &n, in, static_cast<int>(inSize)) != 1) return false;
  if (EVP_CipherFinal_ex(ctx.get(), out + n, &tail) != 1) return false;
  // Update may hold back the last block, and final writes it: padding on encryption, padding
  // stripped on decryption. Adding the two counts gives the real length.
  outSize = static_cast<size_t>(n) + static_cast<size_t>(tail);
  return true;
}

}  // namespace

std::vector<uint8_t> dpapiProtect(const std::string& plaintext) {
  const std::vector<uint8_t> key = keychainMasterKey(true);
  if (key.empty()) throw AppError(kKeyringUnavailable, "error");
  // The header takes 20 bytes and padding adds at most 16. For a 10-byte secret, 46 bytes are
  // allocated and the blob is resized to 36 (20 + 16).
  std::vector<uint8_t> blob(plaintext.size() + 36);
  std::memcpy(blob.data(), kMagic, sizeof kMagic);
  const Bytes iv = randomBytes(kIvSize);
  if (iv.size() != kIvSize) throw AppError(kKeyringUnavailable, "error");
  std::memcpy(blob.data() + 4, iv.data(), kIvSize);
  size_t produced = 0;
  // The IV pointer points into the blob, so the IV used and the IV stored are the same bytes.
  if (!runCipher(true, key.data(), blob.data() + 4,
                 reinterpret_cast<const uint8_t*>(plaintext.data()), plaintext.size(),
                 blob.data() + kHeader, produced))
    throw AppError("Не удалось защитить данные сессии.", "error");
  blob.resize(kHeader + produced);
  return blob;
}

std::string dpapiUnprotect(const uint8_t* data, size_t length) {
  if (length < kHeader || std::memcmp(data, kMagic, sizeof kMagic) != 0)
    throw AppError(kUnreadable, "error");
  const std::vector<uint8_t> key = keychainMasterKey(false);
  if (key.empty()) throw AppError(kUnreadable, "error");
  // length - 4 equals the ciphertext size plus 16 bytes of spare room, enough before padding is
  // stripped.
  std::string plain(length - 4, '\0');
  size_t produced = 0;
  if (!runCipher(false, key.data(), data + 4, data + kHeader, length - kHeader,
                 reinterpret_cast<uint8_t*>(plain.data()), produced))
    throw AppError(kUnreadable, "error");
  plain.resize(produced);
  return plain;
}
