// The errors of ports and of the routines called through them.
#pragma once

#include <cstdint>
#include <string_view>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Core/ErrorMeanings.h>
#include <quodra/Platform/Core/Export.h>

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
};

inline Error makeError(PortError code) { return {HYMachErrorDomain, static_cast<int>(code)}; }

// A few words for a log.
QD_EXPORT std::string_view describePortError(int32_t code);
// The same words, for an Error's description.
QD_EXPORT std::span<const ErrorMeaning> portErrorMeanings();

}  // namespace quodra
