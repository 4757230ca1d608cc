/*
 * Builds a random version 4 UUID from 16 bytes. They come from OpenSSL's generator, else from the
 * kernel, else from std::random_device. The version and variant bits are then forced and the bytes
 * printed as grouped hex.
 */
#include "platform/uuid.h"

#include <sys/random.h>

#include <cstdint>
#include <random>

#include "platform/random_bytes.h"

namespace {

// The kernel's generator when the library's cannot answer; an id must be
// produced in any case.
void fillFallback(uint8_t* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::getrandom(out + done, size - done, 0);
    // getrandom returns -1 on error. That, or a return of 0, ends the loop and leaves the rest to
    // random_device.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (done == size) return;
  std::random_device device;
  // Only the bytes getrandom did not fill are drawn, keeping the low byte of each random_device
  // value.
  for (size_t i = done; i < size; ++i) out[i] = static_cast<uint8_t>(device());
}

}  // namespace

std::string newUuid() {
  Bytes bytes = randomBytes(16);
  if (bytes.size() != 16) {
    // A failed randomBytes call returns an empty vector, so the buffer is sized to 16 before
    // filling.
    bytes.assign(16, 0);
    fillFallback(bytes.data(), bytes.size());
  }
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (size_t i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping: 32 hex digits plus 4 dashes
    // make 36 characters.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}
