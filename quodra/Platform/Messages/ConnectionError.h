// The errors of the message service itself, as opposed to those that a service replies with:
//
//   ConnectionInterrupted   The service went away. The connection works again once it is back.
//   ConnectionInvalidated   No such service, refused by it, or invalidated. The connection is finished.
//   MessageInvalid          Only this call failed: it was unknown, too large, not decodable, or left without a reply.
#pragma once

#include <quodra/Platform/Core/Error.h>

namespace quodra {

inline bool isConnectionError(const Error& error) {
  return error.is(PlatformError::ConnectionInterrupted) || error.is(PlatformError::ConnectionInvalidated) ||
         error.is(PlatformError::MessageInvalid);
}

}  // namespace quodra
