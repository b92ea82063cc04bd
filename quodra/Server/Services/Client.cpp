#include <algorithm>

#include <quodra/Base/Entitlements.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Platform/Messages/Transaction.h>
#include <quodra/Platform/Process/ProcessIdentity.h>
#include <quodra/Server/Services/Client.h>

namespace quodra {

const AuditToken& _QDDClient::auditToken() const { return _connection->peer().auditToken(); }

pid_t _QDDClient::processID() const { return _connection->peer().processID(); }

bool _QDDClient::isEntitled(std::string_view entitlement) const {
  return _QDCheckEntitlementForParlonConnection(peer(), entitlement);
}

void serveClient(const std::shared_ptr<Connection>& connection, const ClientInterface& interface, const Queue& queue) {
  connection->setDispatcher([queue](Block invocation) {
    _QDDatabaseGetSeedingGroup()->wait();
    queue.async([invocation = std::move(invocation), transaction = Transaction()] { invocation(); },
                std::max(currentPriority(), Priority::Default));
  });
  serveClient(connection, interface);
}

void serveClient(const std::shared_ptr<Connection>& connection, const ClientInterface& interface) {
  connection->setExportedObject(interface.boundTo(std::make_shared<_QDDClient>(connection)));
}

}  // namespace quodra
