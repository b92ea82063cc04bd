// The states of a user's session, as the daemon reports them.
#pragma once

#include <cstdint>

#include <quodra/Platform/Core/Flags.h>

namespace quodra {

enum class SessionStatus : uint32_t {
  Running = 0x2,
  SeedingInProgress = 0x80,
  Seeded = 0x100,
  SeedingIncomplete = 0x200,
};
QD_FLAGS(SessionStatus);

}  // namespace quodra
