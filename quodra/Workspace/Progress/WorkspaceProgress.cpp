// The workspace as a subscriber to the daemon's progresses, and as the publisher of its own phases.
#include <quodra/Base/Logs.h>
#include <quodra/Workspace/Observers/ObserverConnection.h>
#include <quodra/Workspace/Observers/RemoteObserver.h>
#include <quodra/Workspace/Progress/QDInstallProgressList.h>
#include <quodra/Workspace/QDApplicationWorkspace.h>

namespace quodra {
namespace {

// Makes "subscribe unless subscribed" one step. No handler runs on it.
const Queue& progressQueue() {
  // Allocated once and not destroyed, so code that runs while the process exits still finds a
  // working queue.
  static const auto& queue = *new Queue(Queue::serial("com.zorvel.quodra.clientprogress"));
  return queue;
}

// What this process has received: progresses by bundle identifier, with the subscriptions that
// deliver them under the same identifier. Progresses that it publishes itself are in
// CreatedProgresses.
QDInstallProgressList& observedInstallProgresses() {
  static auto& list = *new QDInstallProgressList;
  return list;
}

// Handles the arrival of a progress and returns what is to run when it is unpublished. The
// progress is stored before the observer is told, so an observer that asks for it at once gets the
// new one.
ProgressSubscription::UnpublishingHandler didReceive(const std::string& identifier,
                                                     const std::shared_ptr<Progress>& progress) {
  QD_LOG_NOTICE(kProgressLog, "Got progress %@ for app %@, ", _QDDescription(progress.get()), identifier);
  observedInstallProgresses().setProgress(progress, identifier);
  ObserverConnection::shared().remoteObserver().applicationInstallsDidChange({identifier});
  return [identifier, progress] {
    QD_LOG_DEBUG(kProgressLog, "Unpublishing progress block called for app %@", identifier);
    // A restarted daemon may have published its successor by now.
    QDInstallProgressList& list = observedInstallProgresses();
    // Compares the pointers, not the contents. If B has replaced A in the list, the handler for A
    // finds B, sees a difference and leaves it there. The handler holds A itself, so A's address
    // cannot be reused for a successor in the meantime.
    if (list.progressForBundleID(identifier) == progress) list.removeProgressForBundleID(identifier);
  };
}

// The subscription lasts as long as the process, and so serves the application's later installations too.
void subscribeOnce(const std::string& identifier) {
  QDInstallProgressList& list = observedInstallProgresses();
  // The list locks separately for this check and for the add below, so this must run on
  // progressQueue(); elsewhere two threads could both find no subscription.
  if (list.hasSubscriberForPublishingKey(identifier)) {
    QD_LOG_DEBUG(kProgressLog, "NOT subscribing to progress for %@, existing subscriptions %@", identifier, list);
    return;
  }
  QD_LOG_DEBUG(kProgressLog, "Attempting subscribe to progress for %@", identifier);
  // The key is the bare bundle identifier, which is the category of a parent progress, not the
  // publishing key of a phase. The identifier is bound in front, so the subscription has just the
  // progress to supply.
  list.addSubscriber(std::make_shared<ProgressSubscription>(identifier, std::bind_front(didReceive, identifier)),
                     identifier);
  QD_LOG_NOTICE(kProgressLog, "Subscribing to progress for app %@, ", identifier);
}

// The progresses that this process publishes, by publishing key. The members are open, so whoever
// touches byKey must hold the mutex.
struct CreatedProgresses {
  static CreatedProgresses& shared() {
    static auto& created = *new CreatedProgresses;
    return created;
  }

  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Progress>> byKey;
};

// Holds the mutex from the lookup to the publishing, so two threads that ask for the same phase
// get the same progress. The lookup comes before the placeholder test: a cached progress is still
// returned once the application is no longer a placeholder.
std::shared_ptr<Progress> findOrPublishPhase(const std::shared_ptr<QDApplicationProxy>& placeholder,
                                             QDInstallPhase phase) {
  const std::string identifier = placeholder->applicationIdentifier().value_or("");
  const std::string key = publishingKeyForApp(identifier, phase);
  CreatedProgresses& created = CreatedProgresses::shared();
  const std::lock_guard lock(created.mutex);
  if (const auto entry = created.byKey.find(key); entry != created.byKey.end()) return entry->second;
  if (!placeholder->isPlaceholder()) {
    QD_LOG_NOTICE(kProgressLog, "App %@ is not a placeholder so cannot have progress", placeholder);
    return nullptr;
  }

  const std::shared_ptr<Progress> progress = childProgressForBundleID(identifier, phase);
  ObserverConnection::shared().send(messages::createInstallProgressForApplication, placeholder, phase, key);
  // Set before publish(), so that a cancellation finds its handler as soon as others can see the
  // progress. It captures the identifier and not the progress, which would otherwise keep itself
  // alive through its own handler.
  progress->setHandler(ProgressControl::Cancel, [identifier] {
    ObserverConnection::shared().send(messages::installationEndedForApplication, identifier, QDInstallState::Cancelled);
  });
  created.byKey.emplace(key, progress);
  progress->publish();
  QD_LOG_NOTICE(kProgressLog, "Published install progress %@", _QDDescription(progress.get()));
  return progress;
}

}  // namespace

// The first call for an identifier can well return null, because the progress arrives through
// didReceive and this does not wait for it; the observer's notification is the sign to ask again.
// The call blocks on a serial queue, so it would deadlock if made from that queue.
std::shared_ptr<Progress> QDApplicationWorkspace::installProgressForBundleID(std::string_view identifier) {
  QD_LOG_DEBUG(kProgressLog, "Getting installProgress for %@", identifier);
  progressQueue().sync([&] { subscribeOnce(std::string(identifier)); });
  std::shared_ptr<Progress> progress = observedInstallProgresses().progressForBundleID(identifier);
  QD_LOG_DEBUG(kProgressLog, "Returning progress %@", _QDDescription(progress.get()));
  return progress;
}

std::shared_ptr<Progress> QDApplicationWorkspace::installProgressForApplication(
    const std::shared_ptr<QDApplicationProxy>& placeholder, QDInstallPhase phase) {
  std::shared_ptr<Progress> progress = placeholder ? findOrPublishPhase(placeholder, phase) : nullptr;
  // The progress's changes and the installation itself reach the daemon by other routes, and must not overtake this.
  if (progress) ObserverConnection::shared().ping();
  return progress;
}

bool QDApplicationWorkspace::installPhaseFinishedForProgress(Progress& progress) {
  const std::string key = installCategory(progress);
  // Failed alone counts as a failure. A phase that ends as Cancelled or Finished sends no failure
  // message here and makes the method return true.
  const bool hasFailed = installState(progress) == QDInstallState::Failed;
  if (hasFailed) {
    QD_LOG_NOTICE(kProgressLog, "installPhaseFinishedForProgress: %@ - %@ called", key, _QDDescription(&progress));
    // The daemon knows the application and not the key, so "com.example.notes.Installing" is sent
    // as "com.example.notes".
    ObserverConnection::shared().call(messages::installationFailedForApplication,
                                      std::string(splitPublishingKey(key).identifier));
  }
  QD_LOG_DEBUG(kProgressLog, "installPhaseFinishedForProgress: %@ - %@ called, removing progress from cache", key,
               _QDDescription(&progress));
  progress.unpublish();

  CreatedProgresses& created = CreatedProgresses::shared();
  const std::lock_guard lock(created.mutex);
  // Without this, the next request for the same application and phase would get the unpublished
  // progress back instead of a new one.
  created.byKey.erase(key);
  return !hasFailed;
}

// Drops the application's entries for all phases. Whole identifiers are compared, so clearing
// "com.example.notes" removes "com.example.notes.Loading" but keeps
// "com.example.notes.extra.Loading", which a comparison of prefixes would take along.
void QDApplicationWorkspace::clearCreatedProgressForBundleID(std::string_view identifier) {
  CreatedProgresses& created = CreatedProgresses::shared();
  const std::lock_guard lock(created.mutex);
  std::erase_if(created.byKey, [&](const auto& entry) {
    if (splitPublishingKey(entry.first).identifier != identifier) return false;
    QD_LOG_NOTICE(kProgressLog, "Clearing progress for key %@ from cache", entry.first);
    return true;
  });
}

std::map<std::string, std::shared_ptr<Progress>> QDApplicationWorkspace::createdInstallProgresses() const {
  CreatedProgresses& created = CreatedProgresses::shared();
  const std::lock_guard lock(created.mutex);
  // The map is copied under the lock, and the caller may walk it freely; the progresses in it are
  // the shared ones.
  return created.byKey;
}

// The test for an identifier also protects the dereference below.
std::shared_ptr<Progress> QDApplicationProxy::installProgress() const {
  if (!isPlaceholder() || !applicationIdentifier()) return nullptr;
  return QDApplicationWorkspace::defaultWorkspace().installProgressForBundleID(*applicationIdentifier());
}

}  // namespace quodra
