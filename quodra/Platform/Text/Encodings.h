// Bytes as text (hexadecimal, Base64) and text as bytes of the legacy 8-bit Roman encoding. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <quodra/Platform/Core/Bytes.h>
#include <quodra/Platform/Core/Export.h>

namespace quodra {

// Writes lower-case digits; reads whole pairs of either case and nothing else.
QD_EXPORT std::string hexEncoded(ByteView bytes);
QD_EXPORT std::optional<Bytes> hexDecoded(std::string_view text);

// RFC 4648. Writes one padded line; reads with or without padding and skips white space.
QD_EXPORT std::string base64Encoded(ByteView bytes);
QD_EXPORT std::optional<Bytes> base64Decoded(std::string_view text);

// The legacy Roman encoding is ISO 8859-1. Encoding gives nothing for text that it cannot hold.
QD_EXPORT std::optional<Bytes> romanEncoded(std::string_view text);
QD_EXPORT std::string romanDecoded(ByteView bytes);

}  // namespace quodra
