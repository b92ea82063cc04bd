// The callbacks that the daemon does not send to each observing process, but posts as distributed notifications: this
// listens for them and hands them to the remote observer. Its owner lets one thread use it at a time.
#pragma once

#include <map>

#include <quodra/Platform/Notifications/DistributedNotifications.h>
#include <quodra/Workspace/Observers/QDApplicationWorkspaceObserver.h>

namespace quodra {

class PostedCallbacks {
 public:
  // Adds to those that it listens for already.
  void listenFor(ObserverCallbacks callbacks);
  void stopListening() { _observers.clear(); }

 private:
  std::map<ObserverCallback, DistributedObserver> _observers;
};

}  // namespace quodra
