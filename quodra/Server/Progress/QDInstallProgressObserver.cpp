#include <quodra/Platform/Process/ProcessIdentity.h>
#include <quodra/Server/Progress/InstallProgressService.h>
#include <quodra/Server/Progress/QDInstallProgressObserver.h>
#include <quodra/Workspace/Observers/Messages.h>

namespace quodra {
namespace {

using Client = QDInstallProgressObserver;

_QDInstallProgressService& service() { return _QDInstallProgressService::sharedInstance(); }

Interface<Client> installProgressInterface() {
  Interface<Client> interface;
  interface.on(messages::addObserver, [](Client& client) {
    QD_LOG_NOTICE(kProgressLog, "QDInstallProgress: adding observer %@", client);
    service().addObserver(client);
  });
  interface.on(messages::removeObserver, [](Client& client) {
    QD_LOG_NOTICE(kProgressLog, "QDInstallProgress: Removing observer %@", client);
    service().removeObserver(client);
  });
  interface.on(messages::createInstallProgressForApplication,
               [](Client&, const auto& application, QDInstallPhase phase, const std::string& key) {
                 service().createInstallProgressForApplication(application, phase, key);
               });
  interface.on(messages::installationEndedForApplication,
               [](Client&, const std::string& identifier, QDInstallState state) {
                 service().installationEndedForApplication(identifier, state);
               });
  interface.on(messages::installationFailedForApplication, [](Client&, const std::string& identifier) {
    service().installationFailedForApplication(identifier);
    return true;
  });
  interface.on(messages::sendNotification,
               [](Client&, ObserverNotification notification, const ApplicationProxies& applications, bool plugins) {
                 service().sendNotificationForAppProxies(notification, applications, plugins);
               });
  // The answer comes after what observers were to be told before, so that a process that pings has heard all of it.
  interface.on(messages::_qdPing, [](Client& client, std::string text, Reply<std::string> reply) {
    QD_LOG_DEBUG(kProgressLog, "Received connection ping from %@", client);
    service().afterObserversAreTold([text = std::move(text), reply] { reply(text); });
  });
  return interface;
}

}  // namespace

QDInstallProgressObserver::QDInstallProgressObserver(const std::shared_ptr<Connection>& connection)
    : _connection(connection), _processID(connection->peer().processID()) {}

std::string QDInstallProgressObserver::description() const {
  return format("<QDInstallProgressObserver: process %d>", _processID);
}

void acceptInstallProgressClient(const std::shared_ptr<Connection>& connection) {
  static const auto& interface = *new Interface<Client>(installProgressInterface());
  const auto client = std::make_shared<Client>(connection);
  connection->setExportedObject(interface.boundTo(client));
  connection->setInvalidationHandler([client] { service().removeObserver(*client); });
}

}  // namespace quodra
