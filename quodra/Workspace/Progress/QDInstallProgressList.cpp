/*
 * Guards two maps, progresses and subscriptions, with one mutex that each method holds while it
 * works. A single call is therefore atomic, but a check followed by an add is two calls, and the
 * caller has to keep others out between them. A lookup hands out a shared pointer, so a progress
 * stays alive for its user even after it is removed here.
 */
#include <quodra/Platform/Log/Format.h>
#include <quodra/Workspace/Progress/InstallProgress.h>
#include <quodra/Workspace/Progress/QDInstallProgressList.h>

namespace quodra {

std::shared_ptr<Progress> QDInstallProgressList::progressForBundleID(std::string_view identifier) const {
  const std::lock_guard lock(_mutex);
  const auto entry = _progresses.find(identifier);
  return entry == _progresses.end() ? nullptr : entry->second;
}

void QDInstallProgressList::setProgress(std::shared_ptr<Progress> progress, std::string_view identifier) {
  const std::lock_guard lock(_mutex);
  // The swap leaves the former progress in the parameter, which is destroyed after the lock is
  // released. A plain assignment could run its destructor with the mutex held.
  _progresses[std::string(identifier)].swap(progress);
}

void QDInstallProgressList::removeProgressForBundleID(std::string_view identifier) {
  const std::lock_guard lock(_mutex);
  _progresses.erase(std::string(identifier));
}

bool QDInstallProgressList::hasSubscriberForPublishingKey(std::string_view key) const {
  const std::lock_guard lock(_mutex);
  return _subscriptions.contains(key);
}

void QDInstallProgressList::addSubscriber(std::shared_ptr<ProgressSubscription> subscription, std::string_view key) {
  const std::lock_guard lock(_mutex);
  // Swapped for the same reason as in setProgress: letting go of a subscription may run code that
  // needs this list.
  _subscriptions[std::string(key)].swap(subscription);
}

void QDInstallProgressList::removeSubscriberForPublishingKey(std::string_view key) {
  const std::lock_guard lock(_mutex);
  _subscriptions.erase(std::string(key));
}

std::string QDInstallProgressList::description() const {
  const std::lock_guard lock(_mutex);
  Dictionary progresses;
  for (const auto& [identifier, progress] : _progresses) progresses.set(identifier, _QDDescription(progress.get()));
  return format("QDInstallProgressList: %@", progresses);
}

}  // namespace quodra
