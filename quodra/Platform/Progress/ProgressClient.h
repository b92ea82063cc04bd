// The process's one link to platformd's progress service, behind publications and subscriptions. It remembers both, and
// tells a new platformd of them. Any thread may use it, also with a progress's lock held.
#pragma once

#include <map>
#include <mutex>

#include <quodra/Platform/Messages/Connection.h>
#include <quodra/Platform/Progress/ProgressProtocol.h>
#include <quodra/Platform/Progress/ProgressSubscription.h>
#include <quodra/Platform/Queues/Queue.h>

namespace quodra::progress {

class Client {
 public:
  static Client& shared();

  PublicationID publish(std::shared_ptr<Progress> progress, const ProgressValues& values);
  void update(const PublicationID& id, const ProgressValues& values);
  void unpublish(const PublicationID& id);

  SubscriptionID subscribe(std::string category, ProgressSubscription::PublishingHandler handler);
  void unsubscribe(SubscriptionID id);
  void control(const PublicationID& id, ProgressControl control);

 private:
  struct Publication {
    std::shared_ptr<Progress> progress;
    std::string category;
    ProgressValues values;  // As last sent.
  };
  struct Subscription;

  Client();

  void send(const PublicationID& id, const Publication& publication);
  std::shared_ptr<Subscription> findSubscription(SubscriptionID id);

  // On the handler queue.
  void didConnect();
  void didPublish(SubscriptionID subscriptionID, const PublicationID& id, ProgressValues values);
  void didUnpublish(SubscriptionID subscriptionID, const PublicationID& id);
  void wasAskedTo(const PublicationID& id, ProgressControl control);
  void dropMirrorsNotHeardOfSince(uint64_t epoch);

  const std::shared_ptr<Connection> _connection;
  const Queue _handlerQueue = Queue::serial("com.zorvel.platform.progress");
  uint64_t _epoch = 0;  // Counts the connections made. Belongs to the handler queue.

  std::mutex _mutex;
  std::map<PublicationID, Publication> _publications;
  std::map<SubscriptionID, std::shared_ptr<Subscription>> _subscriptions;
  SubscriptionID _lastSubscription = 0;
};

}  // namespace quodra::progress
