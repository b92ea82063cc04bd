// Sealing secrets with AES-256-GCM: a sealed box is a 12-byte nonce, the ciphertext and a 16-byte tag. Any thread.
#pragma once

#include <optional>

#include <quodra/Platform/Core/Bytes.h>

namespace quodra {

inline constexpr size_t kSealingKeySize = 32;

// `key` holds kSealingKeySize bytes. `context` is bound to the box: opening with another context fails.
Bytes seal(ByteView key, ByteView plaintext, ByteView context);

// Nothing when the box was changed, is cut short, or was sealed under another key or context.
std::optional<Bytes> unseal(ByteView key, ByteView box, ByteView context);

}  // namespace quodra
