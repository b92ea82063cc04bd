// The bytes of a store image, as docs/store-format.md describes them. These structures are read in place, so every
// count and offset in them may be wrong; only Store and IdentifierCache follow them, and only after checking.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <quodra/Base/TWStore/Identifiers.h>
#include <quodra/Platform/Core/Bytes.h>

namespace quodra::TWStore2 {

static_assert(std::endian::native == std::endian::little, "images are little-endian and read in place");

// A distance in bytes from the start of the image.
using Offset = uint32_t;
inline constexpr Offset kNoOffset = 0xFFFFFFFF;

inline constexpr uint32_t kAlignment = 4;

constexpr uint64_t roundUp(uint64_t length, uint64_t step) { return (length + step - 1) / step * step; }

// What a block of this length takes in the image.
constexpr uint64_t blockLength(uint64_t length) { return length == 0 ? kAlignment : roundUp(length, kAlignment); }

template <class T>
ByteView bytesOfElements(std::span<const T> elements) {
  return {reinterpret_cast<const uint8_t*>(elements.data()), elements.size_bytes()};
}

struct Unit {
  enum class Kind : uint32_t { Plain = 0, Table = 1 };
  static constexpr int kKindShift = 30;
  static constexpr uint32_t kLastCounter = (1u << kKindShift) - 1;

  uint32_t head;
  uint32_t payloadLength;

  static constexpr uint32_t makeHead(Kind kind, UnitID id) { return uint32_t(kind) << kKindShift | id.value / 4; }

  Kind kind() const { return Kind(head >> kKindShift); }
  UnitID id() const { return UnitID((head & kLastCounter) * 4); }
  uint64_t totalLength() const { return sizeof(Unit) + uint64_t(payloadLength); }
  // Only for a unit that a Store has just handed out.
  ByteView payload() const { return {reinterpret_cast<const uint8_t*>(this + 1), payloadLength}; }
};

class Store;

// A unit of the catalog. The header area of the table's owner follows it.
struct Table {
  static constexpr size_t kMaxNameLength = 64;
  static constexpr uint32_t kMinPayloadLength = 72;

  Unit unit;
  char name[kMaxNameLength];
  uint32_t counter;
  Offset cacheOffset;

  // Names that begin with "<" are the engine's own. A zero byte would end the stored name early: that table could not
  // be found by its name, and would take the shorter one.
  static bool IsNameAllowed(std::string_view text) {
    return text.size() <= kMaxNameLength && !text.starts_with('<') && text.find('\0') == std::string_view::npos;
  }

  TableID id() const { return TableID(unit.id().value); }
  std::string_view getName() const { return {name, strnlen(name, kMaxNameLength)}; }
  void setName(std::string_view text) {
    std::memset(name, 0, kMaxNameLength);
    text.copy(name, kMaxNameLength);
  }

  bool hasIdentifiersLeft() const { return counter < Unit::kLastCounter; }
  // Advances the counter of this record of `store`. Requires hasIdentifiersLeft().
  UnitID generateIdentifier(Store& store) const;
};

// The start of every image.
struct Data {
  static constexpr uint32_t kMagic = 0x71646462;  // "qddb"
  static constexpr uint32_t kVersion = 2;
  static constexpr std::string_view kCatalogName = "<catalog>";

  uint32_t magic;
  uint32_t version;
  uint32_t generation;
  uint32_t usedLength;
  uint32_t liveLength;
  Table catalog;

  uint32_t garbageLength() const { return usedLength - liveLength; }
};

static_assert(sizeof(Unit) == 8);
static_assert(sizeof(Table) == 80 && offsetof(Table, counter) == 72 && offsetof(Table, cacheOffset) == 76);
static_assert(sizeof(Table) == sizeof(Unit) + Table::kMinPayloadLength);
static_assert(sizeof(Data) == 100 && offsetof(Data, usedLength) == 12 && offsetof(Data, catalog) == 20);

}  // namespace quodra::TWStore2
