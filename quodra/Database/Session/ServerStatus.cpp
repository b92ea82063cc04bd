/*
 * Asks the daemon for its session status; a failed call yields no flags.
 */
#include <quodra/Database/Messages.h>
#include <quodra/Database/Session/ServerStatus.h>

namespace quodra {

Flags<SessionStatus> _QDGetStatus() {
  return _QDDReadService.call(messages::getServerStatus).value_or(Flags<SessionStatus>());
}

}  // namespace quodra
