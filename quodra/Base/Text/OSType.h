// Four-character codes, such as a file's type and creator: four bytes of the legacy Roman encoding, the first in the
// highest position. Any thread.
#pragma once

#include <cstdint>
#include <string>

#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

using OSType = uint32_t;

// The code of a literal: fourCharacterCode("APPL").
consteval OSType fourCharacterCode(const char (&text)[5]) {
  OSType code = 0;
  for (int i = 0; i < 4; ++i) code = code << 8 | static_cast<uint8_t>(text[i]);
  return code;
}

// Like 0, stands for no code.
inline constexpr OSType kUnknownOSType = fourCharacterCode("????");

// The code of a string's first four characters, filled up with zero bytes. 0 for any other value, and for characters
// that the encoding lacks.
QD_EXPORT OSType _QDGetRawOSTypeForPossibleString(const Value& value);

// The same, with "????" read as 0.
QD_EXPORT OSType _QDGetOSTypeForPossibleString(const Value& value);

// The four characters; "????" for 0.
QD_EXPORT std::string _QDCopyStringForOSType(OSType code);

// The code as a type tag: the four characters, but empty for 0.
QD_EXPORT std::string tagForOSType(OSType code);

// The four bytes as they are, with a zero byte spelled "\0".
QD_EXPORT std::string _QDPrintableOSType(OSType code);

struct TypeAndCreator {
  OSType type = 0;
  OSType creator = 0;

  bool operator==(const TypeAndCreator&) const = default;
};

// Both codes in one number, the creator above the type. "????" is stored as 0, and 0 is read as "????".
QD_EXPORT int64_t XRBNumberCreateWithQVFTypeAndCreatorCodes(OSType type, OSType creator);
QD_EXPORT TypeAndCreator XRBNumberGetQVFTypeAndCreatorCodes(int64_t number);

}  // namespace quodra
