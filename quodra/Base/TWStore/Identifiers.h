// The 32-bit names by which things in a store refer to each other. They stay good across writes, collection, saving
// and loading, and can be fields of stored records. Zero, the default, means "none" and tests false.
#pragma once

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>

namespace quodra {

template <class Kind>
struct StoreID {
  uint32_t value = 0;

  constexpr StoreID() = default;
  constexpr explicit StoreID(uint32_t raw) : value(raw) {}
  constexpr explicit operator bool() const { return value != 0; }
  friend constexpr auto operator<=>(StoreID, StoreID) = default;  // NOLINT(modernize-use-nullptr)
};

using TableID = StoreID<struct TableIDKind>;
// A multiple of 4, never reused within its table. The low two bits are free for a caller's tag.
using UnitID = StoreID<struct UnitIDKind>;
// Equal strings of one store have equal references.
using StringRef = StoreID<struct StringRefKind>;
using ArrayID = StoreID<struct ArrayIDKind>;

inline constexpr TableID kTWStoreCatalog{0xFFFF6D74};

// The identifier of a unit that holds a Record: `using BundleUnit = UnitOf<QDBundleData>`.
template <class Record>
struct UnitOf : UnitID {
  constexpr UnitOf() = default;
  constexpr explicit UnitOf(uint32_t raw) : UnitID(raw) {}
  constexpr explicit UnitOf(UnitID unit) : UnitID(unit) {}
};

// What can be read in place from an image, where nothing is aligned to more than 4 bytes. A record with 64-bit fields
// needs `#pragma pack(4)`.
template <class T>
concept StoredRecord = std::is_trivially_copyable_v<T> && !std::is_pointer_v<T> && alignof(T) <= 4;

// What arrays and maps hold: a uint32_t, one of the identifiers above, or a caller's own 32-bit type.
template <class T>
concept StoredWord = StoredRecord<T> && sizeof(T) == sizeof(uint32_t);

}  // namespace quodra

template <class Kind>
struct std::hash<quodra::StoreID<Kind>> {
  size_t operator()(quodra::StoreID<Kind> id) const noexcept { return id.value; }
};

template <class Record>
struct std::hash<quodra::UnitOf<Record>> : std::hash<quodra::UnitID> {};
