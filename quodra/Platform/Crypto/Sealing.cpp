#include <openssl/evp.h>

#include <memory>

#include <quodra/Platform/Crypto/Crypto.h>
#include <quodra/Platform/Crypto/Sealing.h>
#include <quodra/Platform/Log/Log.h>

namespace quodra {
namespace {

constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext() { return {EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free}; }

}  // namespace

Bytes seal(ByteView key, ByteView plaintext, ByteView context) {
  QD_ASSERT(key.size() == kSealingKeySize, "A sealing key has %d bytes.", kSealingKeySize);
  Bytes box = randomBytes(kNonceSize);
  box.resize(kNonceSize + plaintext.size() + kTagSize);
  const CipherContext cipher = newContext();
  int written = 0;
  int ignored = 0;
  const bool sealed =
      cipher && EVP_EncryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, key.data(), box.data()) == 1 &&
      EVP_EncryptUpdate(cipher.get(), nullptr, &ignored, context.data(), static_cast<int>(context.size())) == 1 &&
      EVP_EncryptUpdate(cipher.get(), box.data() + kNonceSize, &written, plaintext.data(),
                        static_cast<int>(plaintext.size())) == 1 &&
      EVP_EncryptFinal_ex(cipher.get(), box.data() + kNonceSize + written, &ignored) == 1 &&
      EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, box.data() + kNonceSize + plaintext.size()) ==
          1;
  QD_ASSERT(sealed, "Failed to seal a secret.");
  return box;
}

std::optional<Bytes> unseal(ByteView key, ByteView box, ByteView context) {
  if (key.size() != kSealingKeySize || box.size() < kNonceSize + kTagSize) return std::nullopt;
  const size_t length = box.size() - kNonceSize - kTagSize;
  Bytes plaintext(length);
  Bytes tag(box.end() - kTagSize, box.end());
  const CipherContext cipher = newContext();
  int written = 0;
  int ignored = 0;
  const bool opened =
      cipher && EVP_DecryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, key.data(), box.data()) == 1 &&
      EVP_DecryptUpdate(cipher.get(), nullptr, &ignored, context.data(), static_cast<int>(context.size())) == 1 &&
      EVP_DecryptUpdate(cipher.get(), plaintext.data(), &written, box.data() + kNonceSize, static_cast<int>(length)) ==
          1 &&
      EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(cipher.get(), plaintext.data() + written, &ignored) == 1;
  if (!opened) return std::nullopt;
  return plaintext;
}

}  // namespace quodra
