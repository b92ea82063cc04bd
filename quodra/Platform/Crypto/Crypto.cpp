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

// Reads the processor's features into libcrypto's table of them, which chooses the digests' code. libcrypto's archive
// would make the call whenever a process maps the library; ours goes without it (cmake/Dependencies.cmake), and makes
// it here before the first digest. Until then the table is empty, which chooses code that any processor runs.
extern "C" void OPENSSL_cpuid_setup();

namespace quodra {
namespace {

void readProcessorFeatures() {
  [[maybe_unused]] static const bool read = [] {
    OPENSSL_cpuid_setup();
    return true;
  }();
}

template <size_t kSize, typename State>
Digest<kSize> digest(ByteView message, int (*start)(State*), int (*update)(State*, const void*, size_t),
                     int (*finish)(unsigned char*, State*)) {
  readProcessorFeatures();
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
struct HMACSHA512Key::States {
  SHA512_CTX inner;
  SHA512_CTX outer;
};

HMACSHA512Key::HMACSHA512Key(ByteView key) : _states(std::make_unique<States>()) {
  readProcessorFeatures();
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

  const auto start = [&block](SHA512_CTX& state, uint8_t pad) {
    std::array<uint8_t, kBlockSize> padded;
    std::transform(block.begin(), block.end(), padded.begin(), [pad](uint8_t byte) { return uint8_t(byte ^ pad); });
    SHA512_Init(&state);
    SHA512_Update(&state, padded.data(), padded.size());
    OPENSSL_cleanse(padded.data(), padded.size());
  };
  start(_states->inner, kInnerPad);
  start(_states->outer, kOuterPad);
  OPENSSL_cleanse(block.data(), block.size());
}

HMACSHA512Key::~HMACSHA512Key() { OPENSSL_cleanse(_states.get(), sizeof(States)); }

Digest<64> HMACSHA512Key::sign(std::initializer_list<ByteView> message) const {
  SHA512_CTX state = _states->inner;
  Digest<64> inner;
  for (const ByteView piece : message) SHA512_Update(&state, piece.data(), piece.size());
  SHA512_Final(inner.data(), &state);

  state = _states->outer;
  Digest<64> code;
  SHA512_Update(&state, inner.data(), inner.size());
  SHA512_Final(code.data(), &state);
  OPENSSL_cleanse(&state, sizeof state);
  return code;
}

Digest<64> hmacSHA512(ByteView key, ByteView message) { return HMACSHA512Key(key).sign({message}); }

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
