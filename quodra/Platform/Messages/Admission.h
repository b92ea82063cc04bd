// One count, for the whole process, of the connections that clients hold to its services and of the descriptors that
// services keep open for them: every stream listener and every port service takes from it, and so does a service for
// each descriptor it keeps, so that no client can exhaust the process's descriptors by spreading over many services.
// With it goes the client's share of the process's memory, which the message transport keeps for all of a client's
// stream connections together. Any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <quodra/Platform/Process/ProcessIdentity.h>

namespace quodra {

// What each process of the owner or of user 0 may hold, and what all the processes of any other user hold together.
inline constexpr size_t kMaxConnectionsPerClient = 128;

// The memory that one client's stream connections together make the process hold: requests read and not yet
// answered, and replies not yet read, in the weight of their frames. A reply is unread until the client has read it
// from the socket, for the descriptors that it carries, and the sealed memory of a large one, live on until then.
// Beyond the first weight the client's connections are no longer read; beyond the second a connection is dropped when
// more is written to it, and a request or a reply that would pass it is refused.
//
// Eight connections at full speed, each up to its own pause, stay below the first; a client rarely has more busy at
// once. The second is what one connection alone may hold before it is dropped, so that a client gains nothing by
// spreading over many connections: another user makes a daemon hold at most about 32 MiB, however many connections
// she opens.
inline constexpr size_t kClientPauseWeight = size_t{8} << 20;
inline constexpr size_t kClientDropWeight = size_t{32} << 20;

class ClientShare {
 public:
  // The weight held now.
  size_t held() const { return _held.load(); }
  bool isOverPause() const { return held() > kClientPauseWeight; }

  // Of what is held, the replies not yet read.
  size_t unread() const { return _unread.load(); }

  // Takes the weight of a request unless it would pass the drop weight on top of something already held: one large
  // request alone always fits.
  [[nodiscard]] bool takeIfRoom(size_t weight);
  void give(size_t weight);
  void takeUnread(size_t weight);
  // Takes the weight of a reply unless it would pass the drop weight on top of replies already unread: one large reply
  // alone always fits.
  [[nodiscard]] bool takeUnreadIfRoom(size_t weight);
  void giveUnread(size_t weight);

  // Runs `onRoom` once, on a worker, when the share drops to the pause weight. False, with nothing to run, when it
  // already has.
  [[nodiscard]] bool callWhenRoom(std::function<void()> onRoom);

 private:
  void wakeIfRoom();

  std::atomic<size_t> _held = 0;
  std::atomic<size_t> _unread = 0;
  std::atomic<bool> _hasWaiters = false;
  std::mutex _mutex;
  std::vector<std::function<void()>> _waiters;
};

// One of the places, a connection or a descriptor kept, that the peer's client may hold, and the client's share of
// memory. Each copy is one place, given back when that copy is dropped. Null when the client holds all it may.
using Admission = std::shared_ptr<ClientShare>;
Admission admitConnection(const ProcessIdentity& peer);

}  // namespace quodra
