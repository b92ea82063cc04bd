// Message digests, message authentication and random bytes. Any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include <quodra/Platform/Core/Bytes.h>
#include <quodra/Platform/Core/Export.h>

namespace quodra {

template <size_t kSize>
using Digest = std::array<uint8_t, kSize>;

// MD5 and SHA-1 are for deriving names, never for trust.
QD_EXPORT Digest<16> md5(ByteView message);
QD_EXPORT Digest<20> sha1(ByteView message);
QD_EXPORT Digest<32> sha256(ByteView message);
QD_EXPORT Digest<64> sha512(ByteView message);

QD_EXPORT Digest<64> hmacSHA512(ByteView key, ByteView message);

// The same for many messages under one key: the key's two blocks are digested once, here, which halves the work of each
// message after. It holds what the key does, and wipes it when it goes.
class QD_EXPORT HMACSHA512Key {
 public:
  explicit HMACSHA512Key(ByteView key);
  ~HMACSHA512Key();
  HMACSHA512Key(const HMACSHA512Key&) = delete;
  HMACSHA512Key& operator=(const HMACSHA512Key&) = delete;

  // The code of the pieces, one after the other.
  Digest<64> sign(std::initializer_list<ByteView> message) const;

 private:
  struct States;
  const std::unique_ptr<States> _states;
};

// Fit for keys. Stops the process when the random source fails, so that nothing is ever keyed with less.
QD_EXPORT Bytes randomBytes(size_t count);

// Takes a time that depends on the lengths alone.
QD_EXPORT bool equalInConstantTime(ByteView a, ByteView b);

}  // namespace quodra
