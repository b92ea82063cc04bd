// What a type's record says of its declaration, as flags.
#pragma once

#include <cstdint>

#include <quodra/Platform/Core/Flags.h>

namespace quodra {

enum class TypeFlag : uint32_t {
  Active = 0x1,
  Public = 0x2,
  ZorvelInternal = 0x4,
  RelativeIconPath = 0x8,
  Exported = 0x10,  // Otherwise imported.
  Core = 0x20,
  Trusted = 0x40,
  ModuleIcon = 0x80,
  HasVersion = 0x100,
  Wildcard = 0x200,
};
QD_FLAGS(TypeFlag);

}  // namespace quodra
