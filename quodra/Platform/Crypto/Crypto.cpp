// The digests use libcrypto's direct functions. Its general interface first reads a configuration file and loads
// providers, which would cost a client far more than the query that wanted the digest.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/crypto.h>
#include <openssl/md5.h>
#include <openssl/sha.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>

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

// Written on the direct functions: libcrypto's own HMAC goes through its general interface and looks the algorithm up
// on every call, which cost the daemon more than a query's own work.
Digest<64> hmacSHA512(ByteView key, ByteView message) {
  constexpr size_t kBlockSize = SHA512_CBLOCK;
  constexpr uint8_t kInnerPad = 0x36;
  constexpr uint8_t kOuterPad = 0x5C;

  // A key longer than a block is replaced by its digest; any key is then filled up with zeros.
  std::array<uint8_t, kBlockSize> block{};
  if (key.size() > kBlockSize) {
    const Digest<64> shortened = sha512(key);
    std::copy(shortened.begin(), shortened.end(), block.begin());
  } else {
    std::copy(key.begin(), key.end(), block.begin());
  }

  const auto pass = [&block](uint8_t pad, ByteView text) {
    std::array<uint8_t, kBlockSize> padded;
    std::transform(block.begin(), block.end(), padded.begin(), [pad](uint8_t byte) { return uint8_t(byte ^ pad); });
    SHA512_CTX state;
    Digest<64> result;
    SHA512_Init(&state);
    SHA512_Update(&state, padded.data(), padded.size());
    SHA512_Update(&state, text.data(), text.size());
    SHA512_Final(result.data(), &state);
    OPENSSL_cleanse(padded.data(), padded.size());
    OPENSSL_cleanse(&state, sizeof state);
    return result;
  };
  const Digest<64> inner = pass(kInnerPad, message);
  const Digest<64> code = pass(kOuterPad, inner);
  OPENSSL_cleanse(block.data(), block.size());
  return code;
}

// Straight from the kernel, which blocks only until its pool has first been seeded. libcrypto's generator took a lock
// and looked itself up on every call, which cost the daemon more per proxy than signing it.
Bytes randomBytes(size_t count) {
  Bytes bytes(count);
  for (size_t filled = 0; filled < count;) {
    const ssize_t got = ::getrandom(bytes.data() + filled, count - filled, 0);
    QD_ASSERT(got > 0 || errno == EINTR, "The random source failed.");
    if (got > 0) filled += size_t(got);
  }
  return bytes;
}

bool equalInConstantTime(ByteView a, ByteView b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace quodra
