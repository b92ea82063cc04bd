#include <cstdlib>

#include <quodra/Base/Defaults.h>
#include <quodra/Base/Entitlements.h>
#include <quodra/Base/Services/Service.h>
#include <quodra/Database/Session/MappingRules.h>
#include <quodra/Platform/Notifications/SystemNotifications.h>
#include <quodra/Platform/Process/Sandbox.h>

namespace quodra {
namespace {

constexpr std::string_view kMappingEntitlement = "com.zorvel.private.tarrow.canmapqddatabase";

void reportIfAsked(std::string_view operation) {
  if (_QDDefaults::sharedInstance().issueSandboxExceptionsIfMayNotMapDatabase()) reportSandboxViolation(operation);
}

}  // namespace

// Every question asks this first. A client asks qdd for its snapshot, or sends it the question, and qdd finds out who
// the client is as it accepts the connection: so it connects first and qdd does that meanwhile. Its snapshot is taken
// under a check of platformd's, which also finds out who the client is as it accepts, so it is reached ahead too.
bool _QDCurrentProcessMayMapDatabase() {
  static const bool mayMap = [] {
    const _QDDefaults& defaults = _QDDefaults::sharedInstance();
    if (defaults.isServer()) return true;
    if (defaults.hasServer()) {
      _QDDReadService.connectAhead();
      connectToNotificationsAhead();
    }
    return _QDAuditTokenMayMapDatabase(_QDGetAuditTokenForSelf());
  }();
  return mayMap;
}

bool _QDAuditTokenMayMapDatabase(const AuditToken* token) {
  return token && (!_QDIsAuditTokenSandboxed(*token).hasApplicationContainer ||
                   _QDCheckEntitlementForAuditToken(token, kMappingEntitlement));
}

bool _QDParlonConnectionMayMapDatabase(const Connection* connection) {
  return connection && (!_QDIsParlonConnectionSandboxed(*connection).hasApplicationContainer ||
                        _QDCheckEntitlementForParlonConnection(connection, kMappingEntitlement));
}

void __QUODRA_IS_GENERATING_A_SANDBOX_EXCEPTION_BECAUSE_THIS_PROCESS_MAY_NOT_MAP_THE_DATABASE__() {
  if (!_QDCurrentProcessMayMapDatabase()) reportIfAsked("forbidden-map-qd-database");
}

void __QUODRA_IS_GENERATING_A_SANDBOX_EXCEPTION_BECAUSE_THIS_PROCESS_IS_USING_INSECURE_SPI__() {
  if (_QDCurrentProcessMayMapDatabase()) reportIfAsked("forbidden-qd-deprecated-symbol");
}

void __QUODRA_IS_ABORTING_BECAUSE_THIS_PROCESS_MAY_NOT_MAP_THE_DATABASE__() {
  if (!_QDCurrentProcessMayMapDatabase() && _QDDefaults::sharedInstance().abortIfMayNotMapDatabase()) std::abort();
}

void complainIfMayNotMapDatabase() {
  __QUODRA_IS_GENERATING_A_SANDBOX_EXCEPTION_BECAUSE_THIS_PROCESS_MAY_NOT_MAP_THE_DATABASE__();
  __QUODRA_IS_ABORTING_BECAUSE_THIS_PROCESS_MAY_NOT_MAP_THE_DATABASE__();
}

}  // namespace quodra
