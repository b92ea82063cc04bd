// UUIDs that are derived from a name, without a namespace. Any thread.
#pragma once

#include <quodra/Platform/Values/UUID.h>

namespace quodra {

// The numbers are the versions that the UUIDs carry.
enum class NameDigest : uint8_t { MD5 = 3, SHA1 = 5 };

// The empty name gives the all-zero UUID.
QD_EXPORT UUID nameBasedUUID(ByteView name, NameDigest digest = NameDigest::MD5);

}  // namespace quodra
