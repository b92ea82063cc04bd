// Progresses by bundle identifier, and subscriptions by publishing key. The daemon keeps the progresses that it
// publishes in one, and a client those that it has received. Any thread may use it.
#pragma once

#include <map>
#include <mutex>

#include <quodra/Platform/Progress/ProgressSubscription.h>

namespace quodra {

class QDInstallProgressList {
 public:
  // A stored progress does not delay the daemon's stop: a placeholder may wait for days, and the next run takes it up.
  std::shared_ptr<Progress> progressForBundleID(std::string_view identifier) const;
  void setProgress(std::shared_ptr<Progress> progress, std::string_view identifier);
  void removeProgressForBundleID(std::string_view identifier);

  // A key has one subscription: to add another, or to remove it, lets go of the one before.
  bool hasSubscriberForPublishingKey(std::string_view key) const;
  void addSubscriber(std::shared_ptr<ProgressSubscription> subscription, std::string_view key);
  void removeSubscriberForPublishingKey(std::string_view key);

  std::string description() const;

 private:
  mutable std::mutex _mutex;
  std::map<std::string, std::shared_ptr<Progress>, std::less<>> _progresses;
  std::map<std::string, std::shared_ptr<ProgressSubscription>, std::less<>> _subscriptions;
};

}  // namespace quodra
