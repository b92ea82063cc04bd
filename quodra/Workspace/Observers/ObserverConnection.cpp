#include <quodra/Base/Defaults.h>
#include <quodra/Base/Logs.h>
#include <quodra/Platform/Process/ProcessIdentity.h>
#include <quodra/Workspace/Observers/ObserverConnection.h>
#include <quodra/Workspace/Observers/RemoteObserver.h>

namespace quodra {
namespace {

constexpr char kPing[] = "QDWorkspaceObserverPing";

}  // namespace

ObserverConnection& ObserverConnection::shared() {
  static auto& connection = *new ObserverConnection;
  return connection;
}

ObserverConnection::ObserverConnection()
    : _serviceName(*_QDDefaults::sharedInstance().serviceNameForConnectionType(QDDConnectionType::InstallProgress)),
      _mayLookUpService(ProcessIdentity::current()->mayLookUpService(_serviceName)) {}

bool ObserverConnection::establishConnection() {
  if (_connection || !_mayLookUpService) return _mayLookUpService;
  QD_LOG_NOTICE(kProgressLog, "Establishing parlon connection to qdd");
  _connection = Connection::toService(_serviceName);
  _connection->setInterruptionHandler([this, connection = _connection] { wasInterrupted(connection); });
  _connection->setInvalidationHandler([this, connection = _connection] { wasInvalidated(connection); });
  _connection->setExportedObject(QDApplicationWorkspaceRemoteObserver::shared().workspaceObserverInterface());
  _connection->callAsync(messages::_qdPing, kPing, [](Result<std::string> reply) {
    if (!reply) return logFailure(reply.error());
    QD_LOG_NOTICE(kProgressLog, "Received %@, parlon connection established", *reply);
  });
  return true;
}

std::shared_ptr<Connection> ObserverConnection::currentConnection() {
  const std::lock_guard lock(_mutex);
  establishConnection();
  return _connection;
}

// The message waits in the connection until the daemon is back.
void ObserverConnection::wasInterrupted(const std::shared_ptr<Connection>& connection) {
  QD_LOG_NOTICE(kDefaultLog, "interruptionHandler called, re-establishing connection to qdd");
  const std::lock_guard lock(_mutex);
  if (connection != _connection) return;
  const Result<> sent = connection->send(messages::addObserver);
  if (!sent) QD_LOG_NOTICE(kDefaultLog, "Error %@ trying to re-establish observing connection to qdd", sent.error());
  _observingqdd = sent.has_value();
  if (sent) QDApplicationWorkspaceRemoteObserver::shared().catchUpAfterRestart();
}

void ObserverConnection::wasInvalidated(const std::shared_ptr<Connection>& connection) {
  QD_LOG_NOTICE(kDefaultLog, "progress connection invalidationHandler called");
  const std::lock_guard lock(_mutex);
  if (connection != _connection) return;
  _connection = nullptr;
  _observingqdd = false;
}

void ObserverConnection::logFailure(const Error& error) {
  QD_LOG_NOTICE(kDefaultLog, "Error %@ trying to establish observing connection to qdd", error);
}

void ObserverConnection::noteOutcome(const Result<>& sent) {
  if (sent) return;
  logFailure(sent.error());
  _observingqdd = false;
  // The next message is not to wait for the invalidation handler.
  if (sent.is(PlatformError::ConnectionInvalidated)) _connection = nullptr;
}

void ObserverConnection::ping(Seconds timeout) {
  const std::shared_ptr<Connection> connection = currentConnection();
  if (!connection) return;
  if (const auto reply = connection->callWithTimeout(timeout, messages::_qdPing, kPing); !reply)
    logFailure(reply.error());
}

void ObserverConnection::registerWithDaemon() {
  _observingqdd = true;
  if (establishConnection()) noteOutcome(_connection->send(messages::addObserver));
}

void ObserverConnection::startObserving(bool needsDaemon) {
  const std::lock_guard lock(_mutex);
  if (needsDaemon) return registerWithDaemon();
  // Those who were here before this one may be waiting for the daemon.
  if (!_observingqdd && QDApplicationWorkspaceRemoteObserver::shared().currentObserverCount() > 1)
    return registerWithDaemon();
  _observingqdd = true;
  establishConnection();
}

void ObserverConnection::stopObserving() {
  const std::lock_guard lock(_mutex);
  _observingqdd = false;
  const std::shared_ptr<Connection> connection = std::exchange(_connection, nullptr);
  if (!connection) return;
  connection->send(messages::removeObserver).ignore();
  connection->invalidate();
}

QDApplicationWorkspaceRemoteObserver& ObserverConnection::remoteObserver() {
  auto& observer = QDApplicationWorkspaceRemoteObserver::shared();
  const std::lock_guard lock(_mutex);
  if (!_observingqdd && observer.currentObserverCount() > 0) registerWithDaemon();
  return observer;
}

}  // namespace quodra
