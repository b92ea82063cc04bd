#include <quodra/Server/Progress/QDProgressNotificationTimer.h>
#include <quodra/Workspace/Observers/Messages.h>

namespace quodra {

void QDProgressNotificationTimer::notifyObservers(const std::set<QDInstallProgressObserver>& observers,
                                                  const ApplicationProxies& applications) {
  if (applications.empty()) return;
  if (!_waiting) {
    const Seconds untilAllowed = _lastFiredDate + kMinInterval - Deadline::clock::now();
    _waiting = std::make_unique<WaitingMessage>();
    _waiting->observers = observers;
    _waiting->timer =
        Timer(_queue, untilAllowed >= Seconds::zero() ? untilAllowed : kLatency, [this] { sendMessage(); });
  }
  for (const auto& application : applications) _waiting->applications.insert(*application->applicationIdentifier());
}

void QDProgressNotificationTimer::removeApplication(const QDApplicationProxy& application) {
  if (!_waiting) return;
  _waiting->applications.erase(*application.applicationIdentifier());
  if (_waiting->applications.empty()) _waiting = nullptr;
}

void QDProgressNotificationTimer::sendMessage() {
  const std::unique_ptr<WaitingMessage> message = std::move(_waiting);
  const std::vector identifiers(message->applications.begin(), message->applications.end());
  QD_LOG_DEBUG(kProgressLog, "sendMessage <applicationInstallsDidChange> timer fired with %@", identifiers);
  _lastFiredDate = Deadline::clock::now();
  for (const QDInstallProgressObserver& observer : message->observers)
    observer.send(messages::applicationInstallsDidChange, identifiers);
}

}  // namespace quodra
