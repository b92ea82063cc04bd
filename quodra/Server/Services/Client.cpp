#include <algorithm>

#include <quodra/Base/Entitlements.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Database/Session/Session.h>
#include <quodra/Platform/Messages/Transaction.h>
#include <quodra/Platform/Process/ProcessIdentity.h>
#include <quodra/Platform/Queues/WorkerPool.h>
#include <quodra/Server/Services/Client.h>

namespace quodra {

const AuditToken& _QDDClient::auditToken() const { return _connection->peer().auditToken(); }

pid_t _QDDClient::processID() const { return _connection->peer().processID(); }

bool _QDDClient::isEntitled(std::string_view entitlement) const {
  return _QDCheckEntitlementForParlonConnection(peer(), entitlement);
}

namespace {

struct PendingInvocation {
  Block invocation;
  Transaction transaction;
};

// A rebuild may begin after the message has waited for seeding. It resets the database in the barrier that marks
// seeding in progress, so a plain block of the access queue that sees no seeding in progress runs wholly before the
// reset or after the end, and never answers from a database half rebuilt. Otherwise the message waits once more.
void invokeOnceSeeded(const Queue& queue, std::shared_ptr<PendingInvocation> pending, Priority priority) {
  queue.async(
      [queue, pending] {
        if (!isSeedingInProgress()) return pending->invocation();
        _QDDatabaseGetSeedingGroup()->notify(queue, [pending] { pending->invocation(); });
      },
      priority);
}

}  // namespace

void serveClient(const std::shared_ptr<Connection>& connection, const ClientInterface& interface, const Queue& queue) {
  connection->setDispatcher([queue](Block invocation) {
    _QDDatabaseGetSeedingGroup()->wait();
    const HandOff handOff;  // The thread that read the message may run it.
    invokeOnceSeeded(queue,
                     std::make_shared<PendingInvocation>(PendingInvocation{std::move(invocation), Transaction()}),
                     std::max(currentPriority(), Priority::Default));
  });
  serveClient(connection, interface);
}

void serveClient(const std::shared_ptr<Connection>& connection, const ClientInterface& interface) {
  connection->setExportedObject(interface.boundTo(std::make_shared<_QDDClient>(connection)));
}

}  // namespace quodra
