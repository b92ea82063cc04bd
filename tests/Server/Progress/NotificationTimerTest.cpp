#include <sys/socket.h>

#include <mutex>
#include <thread>

#include <quodra/Platform/Core/FileDescriptor.h>
#include <quodra/Platform/Messages/Connection.h>
#include <quodra/Platform/Messages/Interface.h>
#include <quodra/Server/Progress/QDProgressNotificationTimer.h>
#include <quodra/Workspace/Observers/Messages.h>
#include <quodra/Workspace/Proxies/QDApplicationProxy.h>
#include <tests/Support/RunningDevice.h>
#include <tests/Support/Testing.h>

namespace quodra::test {
namespace {

using Clock = Deadline::clock;
using Identifiers = std::vector<std::string>;

// An observer at the other end of a socket pair, which notes each message and when it came.
class Listener {
 public:
  Listener() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) endTest(__FILE__, __LINE__, "no socket pair");
    _daemonEnd = must(Connection::overSocket("observer", FileDescriptor(ends[0])));
    _clientEnd = must(Connection::overSocket(
        "client", FileDescriptor(ends[1]),
        Interface<>().on(messages::applicationInstallsDidChange, [this](Identifiers identifiers) {
          const std::lock_guard lock(_mutex);
          _heard.push_back({Clock::now(), std::move(identifiers)});
        })));
  }

  QDInstallProgressObserver observer() const { return QDInstallProgressObserver(_daemonEnd); }

  // The next message, and when it came.
  std::pair<Deadline, Identifiers> next() {
    if (!eventually([&] {
          const std::lock_guard lock(_mutex);
          return _heard.size() > _taken;
        }))
      endTest(__FILE__, __LINE__, "no message");
    const std::lock_guard lock(_mutex);
    return _heard[_taken++];
  }

 private:
  std::shared_ptr<Connection> _daemonEnd;
  std::shared_ptr<Connection> _clientEnd;
  std::mutex _mutex;
  std::vector<std::pair<Deadline, Identifiers>> _heard;
  size_t _taken = 0;
};

// Applications that the registry does not know are named all the same.
ApplicationProxies applications(std::initializer_list<std::string_view> identifiers) {
  ApplicationProxies proxies;
  for (const std::string_view identifier : identifiers)
    proxies.push_back(QDApplicationProxy::applicationProxyForIdentifier(identifier));
  return proxies;
}

TEST(NotificationTimer, GathersChangesIntoAMessageAtMostEveryHalfSecond) {
  const RunningDevice device;
  Listener listener;
  const Queue queue = Queue::serial("observers");
  const Deadline made = Clock::now();
  QDProgressNotificationTimer timer(queue);
  const std::set observers{listener.observer()};
  const auto notify = [&](std::initializer_list<std::string_view> identifiers) {
    queue.sync([&] { timer.notifyObservers(observers, applications(identifiers)); });
  };
  // A message can arrive late, but it is never sent early. So each bound is taken from moments on this side: a message
  // cannot arrive before it was due, and the message before it cannot have been sent after it arrived.
  notify({"com.example.notes"});
  notify({"com.example.mail", "com.example.notes"});
  const auto [first, gathered] = listener.next();
  EXPECT_EQ(gathered, (Identifiers{"com.example.mail", "com.example.notes"}));
  EXPECT_GE(first - made, QDProgressNotificationTimer::kMinInterval);

  // A change that comes soon after a message waits for the interval, not only for the latency.
  notify({"com.example.maps"});
  const auto [second, soon] = listener.next();
  EXPECT_EQ(soon, Identifiers{"com.example.maps"});
  EXPECT_GE(second - made, 2 * QDProgressNotificationTimer::kMinInterval);

  // Taking out the only waiting application calls its message off. What is tested here is time itself: once the
  // interval after the last message has passed, a change leaves on its own, after the latency.
  notify({"com.example.notes"});
  queue.sync([&] { timer.removeApplication(*applications({"com.example.notes"}).front()); });
  std::this_thread::sleep_until(second + QDProgressNotificationTimer::kMinInterval + Seconds(0.1));
  const Deadline changed = Clock::now();
  notify({"com.example.mail"});
  const auto [third, alone] = listener.next();
  EXPECT_EQ(alone, Identifiers{"com.example.mail"});
  EXPECT_GE(third - changed, QDProgressNotificationTimer::kLatency);
}

}  // namespace
}  // namespace quodra::test
