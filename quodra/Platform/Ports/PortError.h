// The errors of ports and of the routines called through them.
#pragma once

#include <cstdint>

#include <quodra/Platform/Core/Error.h>

namespace quodra {

inline constexpr ErrorDomain HYMachErrorDomain{"HYMachErrorDomain"};

// A routine's own return code is an error of the same domain, and need not be listed here.
enum class PortError : int32_t {
  // The transport's.
  UnknownService = 1,
  InvalidDestination = 2,  // The receiving end is gone.
  InvalidData = 3,         // Beyond the limits, or not a message at all.
  TimedOut = 4,
  NoSenders = 5,  // Every message has been received, and no other can come.
  NoResources = 6,

  // The routines'.
  TypeError = -300,
  ReplyMismatch = -301,
  BadID = -303,
  BadArguments = -304,
  ServerDied = -308,

  // A service's refusal, with the number of the POSIX error: the client holds all that its share allows.
  QuotaExceeded = 69,
};

inline Error makeError(PortError code) { return {HYMachErrorDomain, static_cast<int>(code)}; }

}  // namespace quodra
