#include <array>

#include <quodra/Base/Text/OSType.h>
#include <quodra/Platform/Text/Encodings.h>
#include <quodra/Platform/Text/Unicode.h>

namespace quodra {
namespace {

std::array<uint8_t, 4> charactersOf(OSType code) {
  return {static_cast<uint8_t>(code >> 24), static_cast<uint8_t>(code >> 16), static_cast<uint8_t>(code >> 8),
          static_cast<uint8_t>(code)};
}

OSType zeroIfUnknown(OSType code) { return code == kUnknownOSType ? 0 : code; }
OSType unknownIfZero(OSType code) { return code == 0 ? kUnknownOSType : code; }

}  // namespace

OSType _QDGetRawOSTypeForPossibleString(const Value& value) {
  const auto* text = value.string();
  if (!text) return 0;
  // The cut counts UTF-16 units, so four accented letters stay four even though each takes two
  // bytes in UTF-8.
  auto bytes = romanEncoded(toUTF8(toUTF16(*text).substr(0, sizeof(OSType))));
  if (!bytes) return 0;
  // Pads at the low end: "ab" becomes 0x61620000.
  bytes->resize(sizeof(OSType));
  OSType code = 0;
  for (const uint8_t byte : *bytes) code = code << 8 | byte;
  return code;
}

OSType _QDGetOSTypeForPossibleString(const Value& value) {
  return zeroIfUnknown(_QDGetRawOSTypeForPossibleString(value));
}

std::string _QDCopyStringForOSType(OSType code) { return tagForOSType(unknownIfZero(code)); }

std::string tagForOSType(OSType code) { return code == 0 ? std::string() : romanDecoded(charactersOf(code)); }

std::string _QDPrintableOSType(OSType code) {
  std::string text;
  for (const uint8_t byte : charactersOf(code)) {
    if (byte == 0) {
      text += "\\0";
    } else {
      text += static_cast<char>(byte);
    }
  }
  return text;
}

int64_t XRBNumberCreateWithQVFTypeAndCreatorCodes(OSType type, OSType creator) {
  return static_cast<int64_t>(uint64_t{zeroIfUnknown(creator)} << 32 | zeroIfUnknown(type));
}

TypeAndCreator XRBNumberGetQVFTypeAndCreatorCodes(int64_t number) {
  // A creator with its top bit set makes the number negative; the cast drops the sign bits that
  // the shift brings in.
  return {unknownIfZero(static_cast<OSType>(number)), unknownIfZero(static_cast<OSType>(number >> 32))};
}

}  // namespace quodra
