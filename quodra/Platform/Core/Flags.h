// A set of the flags of one enumeration, the size of that enumeration, so that it can sit in a stored record.
//
//   enum class Role : uint32_t { Viewer = 0x2, Editor = 0x4 };
//   QD_FLAGS(Role);
//   Flags<Role> roles = Role::Viewer | Role::Editor;
#pragma once

#include <type_traits>

namespace quodra {

template <class Flag>
class Flags {
 public:
  using Bits = std::underlying_type_t<Flag>;

  constexpr Flags() = default;
  constexpr Flags(Flag flag) : _bits(static_cast<Bits>(flag)) {}
  static constexpr Flags fromBits(Bits bits) { return static_cast<Flag>(bits); }

  constexpr Bits bits() const { return _bits; }
  constexpr bool empty() const { return _bits == 0; }
  // Whether any of `flags` is set.
  constexpr bool has(Flags flags) const { return (_bits & flags._bits) != 0; }
  constexpr bool hasAll(Flags flags) const { return (_bits & flags._bits) == flags._bits; }
  constexpr Flags without(Flags flags) const { return fromBits(_bits & ~flags._bits); }

  constexpr void set(Flags flags, bool on = true) { *this = on ? *this | flags : without(flags); }
  constexpr void clear(Flags flags) { *this = without(flags); }
  constexpr Flags& operator|=(Flags flags) { return *this = *this | flags; }

  friend constexpr Flags operator|(Flags a, Flags b) { return fromBits(a._bits | b._bits); }
  friend constexpr Flags operator&(Flags a, Flags b) { return fromBits(a._bits & b._bits); }
  friend constexpr bool operator==(Flags, Flags) = default;

 private:
  Bits _bits = 0;
};

}  // namespace quodra

// Lets `Flag::A | Flag::B` make a Flags<Flag>. Goes after the enumeration, at namespace scope.
#define QD_FLAGS(Flag)                                                                                                \
  [[maybe_unused]] constexpr ::quodra::Flags<Flag> operator|(Flag a, Flag b) { return ::quodra::Flags<Flag>(a) | b; } \
  static_assert(std::is_enum_v<Flag>)
