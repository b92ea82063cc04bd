/*
 * Lays out and checks the sizes of sealed boxes, and leaves the encryption itself to the crypto
 * plug-in's engine.
 */
#include <quodra/Platform/Crypto/Crypto.h>
#include <quodra/Platform/Crypto/CryptoEngine.h>
#include <quodra/Platform/Crypto/Sealing.h>
#include <quodra/Platform/Log/Log.h>

namespace quodra {
namespace {

constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

}  // namespace

Bytes seal(ByteView key, ByteView plaintext, ByteView context) {
  QD_ASSERT(key.size() == kSealingKeySize, "A sealing key has %d bytes.", kSealingKeySize);
  Bytes box = randomBytes(kNonceSize);
  // Growing the box keeps the nonce at its front: 5 bytes of plaintext make 12 + 5 + 16 = 33.
  box.resize(kNonceSize + plaintext.size() + kTagSize);
  QD_ASSERT(cryptoEngine().seal(key, plaintext, context, box), "Failed to seal a secret.");
  return box;
}

std::optional<Bytes> unseal(ByteView key, ByteView box, ByteView context) {
  // An empty plaintext still makes a box of 28 bytes, so anything shorter is refused before the
  // plug-in is asked.
  if (key.size() != kSealingKeySize || box.size() < kNonceSize + kTagSize) return std::nullopt;
  return cryptoEngine().unseal(key, box, context);
}

}  // namespace quodra
