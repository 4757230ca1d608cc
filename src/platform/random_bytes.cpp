/*
 * Fills a buffer from OpenSSL's generator in pieces no larger than an int can count.
 */
#include "platform/random_bytes.h"

#include <openssl/rand.h>

#include <algorithm>
#include <climits>

Bytes randomBytes(size_t count) {
  Bytes bytes(count);
  for (size_t done = 0; done < count;) {
    // RAND_bytes takes an int length, so a larger request is split into several calls.
    const size_t step = std::min<size_t>(count - done, INT_MAX);
    // If any piece fails, every byte filled so far is discarded.
    if (RAND_bytes(bytes.data() + done, static_cast<int>(step)) != 1) return {};
    done += step;
  }
  return bytes;
}
