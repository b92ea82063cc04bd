// The digests use libcrypto's direct functions. Its general interface first reads a configuration file and loads
// providers, which would cost a client far more than the query that wanted the digest.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/crypto.h>
#include <openssl/hmac.h>
#include <openssl/md5.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>

#include <quodra/Platform/Crypto/Crypto.h>
#include <quodra/Platform/Log/Log.h>

namespace quodra {
namespace {

template <size_t kSize, typename State>
Digest<kSize> digest(ByteView message, int (*start)(State*), int (*update)(State*, const void*, size_t),
                     int (*finish)(unsigned char*, State*)) {
  State state;
  Digest<kSize> result;
  start(&state);
  update(&state, message.data(), message.size());
  finish(result.data(), &state);
  return result;
}

}  // namespace

Digest<16> md5(ByteView message) { return digest<MD5_DIGEST_LENGTH>(message, MD5_Init, MD5_Update, MD5_Final); }

Digest<20> sha1(ByteView message) { return digest<SHA_DIGEST_LENGTH>(message, SHA1_Init, SHA1_Update, SHA1_Final); }

Digest<32> sha256(ByteView message) {
  return digest<SHA256_DIGEST_LENGTH>(message, SHA256_Init, SHA256_Update, SHA256_Final);
}

Digest<64> sha512(ByteView message) {
  return digest<SHA512_DIGEST_LENGTH>(message, SHA512_Init, SHA512_Update, SHA512_Final);
}

Digest<64> hmacSHA512(ByteView key, ByteView message) {
  // To libcrypto a null key is no key rather than an empty one.
  const void* keyBytes = key.empty() ? static_cast<const void*>("") : key.data();
  Digest<64> code;
  const bool computed =
      HMAC(EVP_sha512(), keyBytes, static_cast<int>(key.size()), message.data(), message.size(), code.data(), nullptr);
  QD_ASSERT(computed, "Failed to compute an HMAC.");
  return code;
}

Bytes randomBytes(size_t count) {
  Bytes bytes(count);
  const bool filled = RAND_bytes_ex(nullptr, bytes.data(), bytes.size(), /*strength=*/0) == 1;
  QD_ASSERT(filled, "The random source failed.");
  return bytes;
}

bool equalInConstantTime(ByteView a, ByteView b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace quodra
