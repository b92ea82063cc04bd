/*
 * Keeps one engine for the whole process: the function's static is initialised once, even when
 * several threads call first.
 */
#include <quodra/Platform/Crypto/CryptoEngine.h>
#include <quodra/Platform/PlugIns/PlugIns.h>

namespace quodra {

const CryptoEngine& cryptoEngine() {
  static const CryptoEngine& engine =
      plugIn<CryptoEngine>("libquodra-crypto.so", "certificates, trust and sealing", "quodraCryptoEngine");
  return engine;
}

}  // namespace quodra
