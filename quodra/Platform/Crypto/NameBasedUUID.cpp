/*
 * Turns a name into a UUID by digesting it and then overwriting the version and variant bits.
 */
#include <algorithm>

#include <quodra/Platform/Crypto/Crypto.h>
#include <quodra/Platform/Crypto/NameBasedUUID.h>

namespace quodra {

UUID nameBasedUUID(ByteView name, NameDigest digest) {
  constexpr size_t kVersionByte = 6;
  constexpr size_t kVariantByte = 8;

  UUID uuid;
  if (name.empty()) return uuid;
  if (digest == NameDigest::MD5) {
    uuid.bytes = md5(name);
  } else {
    // SHA-1 gives 20 bytes, of which the first 16 are kept.
    std::copy_n(sha1(name).begin(), uuid.bytes.size(), uuid.bytes.begin());
  }
  // The digest's number becomes the high four bits: with SHA1, a byte 0xAB becomes 0x5B.
  uuid.bytes[kVersionByte] = (uuid.bytes[kVersionByte] & 0x0F) | static_cast<uint8_t>(digest) << 4;
  uuid.bytes[kVariantByte] = (uuid.bytes[kVariantByte] & 0x3F) | 0x80;
  return uuid;
}

}  // namespace quodra
