// Gathers the applications whose progress has changed, and tells the observers of them in one message, at most twice a
// second. It is used only on the serial queue that it is given, and fires there.
#pragma once

#include <set>

#include <quodra/Platform/Messages/Transaction.h>
#include <quodra/Platform/Queues/Timer.h>
#include <quodra/Server/Progress/QDInstallProgressObserver.h>
#include <quodra/Workspace/Observers/QDApplicationWorkspaceObserver.h>

namespace quodra {

class QDProgressNotificationTimer {
 public:
  // From one message to the next, and from the first change after a quiet time to its message.
  static constexpr Seconds kMinInterval{0.5};
  static constexpr Seconds kLatency{0.25};

  explicit QDProgressNotificationTimer(Queue queue) : _queue(std::move(queue)) {}

  // If a message is waiting already, the applications join it, and it keeps its observers. Each has an identifier.
  void notifyObservers(const std::set<QDInstallProgressObserver>& observers, const ApplicationProxies& applications);
  // Takes it out of the waiting message, which is called off if that leaves none.
  void removeApplication(const QDApplicationProxy& application);

 private:
  struct WaitingMessage {
    std::set<QDInstallProgressObserver> observers;
    std::set<std::string> applications;
    Timer timer;
    Transaction transaction;
  };

  void sendMessage();

  const Queue _queue;
  std::unique_ptr<WaitingMessage> _waiting;
  Deadline _lastFiredDate = Deadline::clock::now();
};

}  // namespace quodra
