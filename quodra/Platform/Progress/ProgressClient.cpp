/*
 * Links the progresses of this process with a service that passes them between publishers and
 * subscribers. Publications and subscriptions stay in maps under _mutex, so that didConnect() can
 * send them all again to a new instance of the service. Incoming messages run on the handler
 * queue, which also owns the mirrors and _epoch and so keeps a mirror's changes in order. No
 * progress and no handler is called with _mutex held.
 */
#include <quodra/Platform/Log/Log.h>
#include <quodra/Platform/Progress/ProgressClient.h>

namespace quodra::progress {
namespace {

// How long a caller waits for a platformd that is there but does not answer.
constexpr Seconds kPatience{2};
// How long the publishers have to find a new platformd, before they are taken to have gone with the old one.
constexpr Seconds kTimeToPublishAgain{3};

bool allows(const ProgressValues& values, ProgressControl control) {
  switch (control) {
    case ProgressControl::Pause:
    case ProgressControl::Resume: return values.isPausable;
    case ProgressControl::Cancel: return values.isCancellable;
    case ProgressControl::Prioritize: return values.isPrioritizable;
  }
  return false;
}

void logRefusal(std::string_view category, const Result<>& outcome) {
  // An interrupted connection is no refusal: the subscription stays in the map and didConnect()
  // sends it again.
  if (outcome || outcome.is(PlatformError::ConnectionInterrupted)) return;
  QD_LOG_NOTICE(kPlatformLog, "Could not subscribe to the progress of %@: %@", category, outcome.error());
}

}  // namespace

struct Client::Subscription {
  struct Mirror {
    std::shared_ptr<Progress> progress;
    ProgressSubscription::UnpublishingHandler onUnpublish;
    uint64_t epoch = 0;  // When it was last heard of.
  };

  const std::string category;
  const ProgressSubscription::PublishingHandler onPublish;
  std::map<PublicationID, Mirror> mirrors{};  // Belongs to the handler queue.
};

Client& Client::shared() {
  // Never destroyed, so the callbacks that hold `this` stay valid.
  static auto& client = *new Client;
  return client;
}

Client::Client() : _connection(Connection::toService(std::string(kServiceName))) {
  Interface<> callbacks;
  callbacks.on(progress::didPublish, std::bind_front(&Client::didPublish, this))
      .on(progress::didUnpublish, std::bind_front(&Client::didUnpublish, this))
      .on(progress::control, std::bind_front(&Client::wasAskedTo, this));
  _connection->setExportedObject(callbacks);
  _connection->setDispatcher([this](Block message) { _handlerQueue.sync(message); });
  _connection->stayConnected([this] { _handlerQueue.sync([&] { didConnect(); }); });
  _connection->waitForDeliveries();
}

void Client::didConnect() {
  // The first connection raises the epoch to 1 and sets no timer. The second raises it to 2, and
  // mirrors that still have 1 when the time is up are dropped.
  if (_epoch++ > 0) {
    _handlerQueue.after(kTimeToPublishAgain, [this, epoch = _epoch] { dropMirrorsNotHeardOfSince(epoch); });
  }
  // Held throughout, so that an update() cannot slip in between and be followed by older values.
  const std::lock_guard lock(_mutex);
  for (const auto& [id, publication] : _publications) send(id, publication);
  for (const auto& [id, subscription] : _subscriptions) {
    // Waiting for the answer here would hold up both _mutex and the handler queue.
    _connection->callAsync(progress::subscribe, id, subscription->category,
                           std::bind_front(logRefusal, subscription->category));
  }
}

// ---- Publishing

PublicationID Client::publish(std::shared_ptr<Progress> progress, const ProgressValues& values) {
  // Chosen here rather than by the service, so the id survives a reconnection and subscribers go
  // on with the mirror they have.
  const PublicationID id = UUID::random();
  // The values are passed in because the calling Progress holds its mutex; asking it for them
  // would deadlock.
  Publication publication{std::move(progress), values.userInfo[kProgressCategoryKey].copyString().value_or(""), values};
  const std::lock_guard lock(_mutex);
  send(id, publication);
  _publications.emplace(id, std::move(publication));
  return id;
}

void Client::update(const PublicationID& id, const ProgressValues& values) {
  const std::lock_guard lock(_mutex);
  // at() throws for an unknown id. Progress calls this under its mutex and only while its
  // publication is set, so the entry is there.
  Publication& publication = _publications.at(id);
  publication.values = values;
  send(id, publication);
}

// What fails to reach this platformd is sent to the next.
void Client::send(const PublicationID& id, const Publication& publication) {
  _connection->send(progress::publish, id, publication.category, publication.values).ignore();
}

void Client::unpublish(const PublicationID& id) {
  std::unique_lock lock(_mutex);
  // The extracted node keeps the progress alive past the unlocking, so its last reference is not
  // dropped under the lock.
  const auto released = _publications.extract(id);
  lock.unlock();
  // Waits for the answer, for at most two seconds, so that the service has normally forgotten the
  // id on return.
  _connection->callWithTimeout(kPatience, progress::unpublish, id).ignore();
}

void Client::wasAskedTo(const PublicationID& id, ProgressControl control) {
  std::unique_lock lock(_mutex);
  const auto entry = _publications.find(id);
  // Judged by the values last given to the client, without asking the progress.
  if (entry == _publications.end() || !allows(entry->second.values, control)) return;
  const std::shared_ptr<Progress> progress = entry->second.progress;
  // control() locks the progress and then, through update(), this mutex. Keeping it would take the
  // two in the opposite order and could deadlock. The copied pointer keeps the progress alive if
  // it is unpublished meanwhile.
  lock.unlock();
  progress->control(control);
}

// ---- Subscribing

SubscriptionID Client::subscribe(std::string category, ProgressSubscription::PublishingHandler handler) {
  std::unique_lock lock(_mutex);
  const SubscriptionID id = ++_lastSubscription;
  // Entered before the service is told, since didPublish() ignores an id that it does not find.
  _subscriptions[id] = std::make_shared<Subscription>(Subscription{category, std::move(handler)});
  lock.unlock();
  // A failure is only logged. The subscription remains and is tried again at the next connection.
  logRefusal(category, _connection->callWithTimeout(kPatience, progress::subscribe, id, category));
  return id;
}

void Client::unsubscribe(SubscriptionID id) {
  decltype(_subscriptions)::node_type released;  // Destroyed outside the lock.
  const std::lock_guard lock(_mutex);
  released = _subscriptions.extract(id);
  _connection->send(progress::unsubscribe, id).ignore();
}

void Client::control(const PublicationID& id, ProgressControl control) {
  _connection->send(progress::control, id, control).ignore();
}

// The shared pointer lets a running callback finish with a subscription that unsubscribe() removes
// meanwhile.
std::shared_ptr<Client::Subscription> Client::findSubscription(SubscriptionID id) {
  const std::lock_guard lock(_mutex);
  const auto entry = _subscriptions.find(id);
  return entry == _subscriptions.end() ? nullptr : entry->second;
}

void Client::didPublish(SubscriptionID subscriptionID, const PublicationID& id, ProgressValues values) {
  const std::shared_ptr<Subscription> subscription = findSubscription(subscriptionID);
  if (!subscription) return;
  // Creates an empty mirror when the id is new.
  Subscription::Mirror& mirror = subscription->mirrors[id];
  mirror.epoch = _epoch;
  // A known id is an update, or a repeat after a reconnection. If the values are the same,
  // update() tells no observer.
  if (mirror.progress) return mirror.progress->update([&](ProgressValues& shown) { shown = std::move(values); });

  mirror.progress = std::make_shared<Progress>(std::move(values));
  // Set before the handler sees the mirror, so that a request made from there already goes to the
  // original.
  mirror.progress->_original = id;
  mirror.onUnpublish = subscription->onPublish(mirror.progress);
}

void Client::didUnpublish(SubscriptionID subscriptionID, const PublicationID& id) {
  const std::shared_ptr<Subscription> subscription = findSubscription(subscriptionID);
  if (!subscription) return;
  // Taken out before its handler runs. An unknown or repeated id gives an empty node, and nothing
  // happens.
  const auto mirror = subscription->mirrors.extract(id);
  if (mirror && mirror.mapped().onUnpublish) mirror.mapped().onUnpublish();
}

void Client::dropMirrorsNotHeardOfSince(uint64_t epoch) {
  // Another connection has come since and set a timer of its own, which decides instead.
  if (epoch != _epoch) return;
  // Collected first, because didUnpublish() locks _mutex itself and removes entries from the map
  // being walked.
  std::vector<std::pair<SubscriptionID, PublicationID>> gone;
  std::unique_lock lock(_mutex);
  for (const auto& [subscriptionID, subscription] : _subscriptions) {
    for (const auto& [id, mirror] : subscription->mirrors) {
      if (mirror.epoch != epoch) gone.emplace_back(subscriptionID, id);
    }
  }
  lock.unlock();
  for (const auto& [subscriptionID, id] : gone) didUnpublish(subscriptionID, id);
}

}  // namespace quodra::progress
