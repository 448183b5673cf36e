/*
 * Hashes an export name with Nettle's SHA-1 and keeps the digest's first four bytes as one word.
 */
#include "hostio/prx/nid.h"

#include <nettle/sha1.h>

namespace tizo::prx {

uint32_t nid_of(std::string_view name) {
  sha1_ctx context;
  sha1_init(&context);
  sha1_update(&context, name.size(), reinterpret_cast<const uint8_t*>(name.data()));
  uint8_t digest[SHA1_DIGEST_SIZE];
  sha1_digest(&context, sizeof digest, digest);
  // Byte 0 becomes the low byte, whatever the host's byte order.
  return static_cast<uint32_t>(digest[0]) | static_cast<uint32_t>(digest[1]) << 8 |
         static_cast<uint32_t>(digest[2]) << 16 | static_cast<uint32_t>(digest[3]) << 24;
}

}  // namespace tizo::prx
