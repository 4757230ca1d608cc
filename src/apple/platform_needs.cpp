/*
 * Wraps a string into a tagged byte buffer and back. dpapiProtect puts four tag bytes in front and
 * XORs each byte with one constant. dpapiUnprotect checks the tag, throws AppError when it is
 * missing or the buffer is shorter than four bytes, and undoes the XOR.
 */
#include "apple/platform_needs.h"

#include "errors/app_error.h"

namespace interim {

std::vector<uint8_t> dpapiProtect(const std::string& plaintext) {
  std::vector<uint8_t> out = {'Z', 'Z', 'P', '1'};
  for (char c : plaintext) out.push_back(static_cast<uint8_t>(c) ^ 0x5A);
  return out;
}

std::string dpapiUnprotect(const uint8_t* data, size_t length) {
  if (length < 4 || data[0] != 'Z' || data[1] != 'Z' || data[2] != 'P' || data[3] != '1')
    throw AppError("Не удалось расшифровать данные.", "error");
  std::string out;
  for (size_t i = 4; i < length; ++i) out += static_cast<char>(data[i] ^ 0x5A);
  return out;
}

}  // namespace interim
