// The binary property-list format. Numbers are big-endian.
//
//   signature | objects | offset table | trailer
//
// An object opens with a marker byte: a tag in the high half, a size or count in the low half. A collection refers to
// its members by their index in the offset table; a dictionary lists all its keys and then all its values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quodra::binaryList {

inline constexpr std::string_view kSignature = "bplist00";

// The trailer, and where its fields lie in it. The two widths are single bytes; the other fields have eight.
inline constexpr size_t kTrailerSize = 32;
inline constexpr size_t kOffsetWidthField = 6;
inline constexpr size_t kReferenceWidthField = 7;
inline constexpr size_t kObjectCountField = 8;
inline constexpr size_t kRootField = 16;
inline constexpr size_t kOffsetTableField = 24;

enum class Tag : uint8_t {
  Boolean = 0x0,
  Integer = 0x1,  // For numbers and dates the low half is the logarithm of the width.
  Real = 0x2,
  Date = 0x3,
  Data = 0x4,
  ASCIIString = 0x5,
  UTF16String = 0x6,
  Array = 0xA,
  Dictionary = 0xD,
};

// Low halves with a meaning of their own.
inline constexpr uint8_t kFalse = 0x8;
inline constexpr uint8_t kTrue = 0x9;
inline constexpr uint8_t kCountFollows = 0xF;  // As an integer object.

// Many references may name one object, so a small list could decode to a huge value. The reader charges each object
// that it decodes, and stops at a budget. The writer shares only what is short enough never to exhaust that budget.
inline constexpr size_t kLongestSharedString = 64;
inline constexpr uint64_t kCostOfObject = 32;  // Plus its bytes.
inline constexpr uint64_t kBudgetPerByte = kCostOfObject + 2 * kLongestSharedString;
inline constexpr uint64_t kBaseBudget = 4 << 20;

}  // namespace quodra::binaryList
