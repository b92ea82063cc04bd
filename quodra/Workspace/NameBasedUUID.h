// Identifiers that are the same whenever they are made from the same bytes. Any thread.
#pragma once

#include <quodra/Platform/Values/UUID.h>

namespace quodra {

enum class UUIDDigest : bool { MD5, SHA1 };

// Version 3 or 5 of RFC 4122, without a namespace. No bytes give the null UUID.
UUID _QD_UUIDWithData(ByteView data, UUIDDigest digest = UUIDDigest::MD5);

}  // namespace quodra
