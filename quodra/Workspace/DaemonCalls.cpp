/*
 * Forwards registry-wide requests to the daemon's modify service; calls with a reply turn their
 * outcome into a status, while the one-way message drops its own.
 */
#include <quodra/Base/FSNode/FSNodeFunctions.h>
#include <quodra/Workspace/DaemonCalls.h>

namespace quodra {

Result<> _QDSetDatabaseIsSeeded(bool seeded) {
  return withStatusError(_QDDModifyService.call(messages::setDatabaseIsSeeded, seeded));
}

void _QDSyncWithStowline() { _QDDModifyService.send(messages::synchronizeWithStowline).ignore(); }

Result<> _QDSetContentTypeHandler(const std::string& contentType, Roles roles, const std::string& handler,
                                  QDVersionNumber version) {
  // The message takes handler and version first and the content type last, unlike this function.
  return withStatusError(
      _QDDModifyService.call(messages::setHandlerForContentType, handler, version, roles, contentType));
}

Result<> _QDRemoveSchemeHandler(const std::string& scheme) {
  return withStatusError(_QDDModifyService.call(messages::removeHandlerForURLScheme, scheme));
}

}  // namespace quodra
