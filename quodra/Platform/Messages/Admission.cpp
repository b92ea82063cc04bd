#include <map>
#include <mutex>
#include <utility>

#include <quodra/Platform/Messages/Admission.h>
#include <quodra/Platform/Process/UserAccess.h>
#include <quodra/Platform/Queues/Queue.h>

namespace quodra {

bool ClientShare::takeIfRoom(size_t weight) {
  const size_t before = _held.fetch_add(weight);
  if (before == 0 || before + weight <= kClientDropWeight) return true;
  give(weight);
  return false;
}

void ClientShare::give(size_t weight) {
  _held -= weight;
  // Paired with the order in callWhenRoom(): either the waiter sees the share drop, or this sees the waiter.
  if (_hasWaiters.load()) wakeIfRoom();
}

void ClientShare::takeUnread(size_t weight) {
  _unread += weight;
  _held += weight;
}

bool ClientShare::takeUnreadIfRoom(size_t weight) {
  const size_t before = _unread.fetch_add(weight);
  if (before != 0 && before + weight > kClientDropWeight) {
    _unread -= weight;
    return false;
  }
  _held += weight;
  return true;
}

void ClientShare::giveUnread(size_t weight) {
  _unread -= weight;
  give(weight);
}

bool ClientShare::callWhenRoom(std::function<void()> onRoom) {
  const std::lock_guard lock(_mutex);
  _hasWaiters = true;
  if (!isOverPause()) {
    _hasWaiters = !_waiters.empty();
    return false;
  }
  _waiters.push_back(std::move(onRoom));
  return true;
}

void ClientShare::wakeIfRoom() {
  std::vector<std::function<void()>> woken;
  {
    const std::lock_guard lock(_mutex);
    if (isOverPause()) return;
    woken = std::exchange(_waiters, {});
    _hasWaiters = false;
  }
  for (auto& onRoom : woken) Queue::global().async(std::move(onRoom));
}

// A client is a process of a trusted user, or all the processes of another user, whose process id is then 0.
Admission admitConnection(const ProcessIdentity& peer) {
  using Client = std::pair<uid_t, pid_t>;
  static auto& mutex = *new std::mutex;
  static auto& clients = *new std::map<Client, std::weak_ptr<ClientShare>>;

  const uid_t user = peer.credentials().user;
  const Client client{user, isTrustedUser(user) ? peer.processID() : 0};
  const std::lock_guard lock(mutex);
  std::erase_if(clients, [](const auto& entry) { return entry.second.expired(); });
  auto& admissions = clients[client];
  if (static_cast<size_t>(admissions.use_count()) >= kMaxConnectionsPerClient) return nullptr;
  Admission admission = admissions.lock();
  if (!admission) admissions = admission = std::make_shared<ClientShare>();
  return admission;
}

}  // namespace quodra
