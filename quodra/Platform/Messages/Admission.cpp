#include <map>
#include <mutex>
#include <utility>

#include <quodra/Platform/Messages/Admission.h>
#include <quodra/Platform/Process/UserAccess.h>

namespace quodra {

// A client is a process of a trusted user, or all the processes of another user, whose process id is then 0.
Admission admitConnection(const ProcessIdentity& peer) {
  using Client = std::pair<uid_t, pid_t>;
  static auto& mutex = *new std::mutex;
  static auto& clients = *new std::map<Client, std::weak_ptr<const void>>;

  const uid_t user = peer.credentials().user;
  const Client client{user, isTrustedUser(user) ? peer.processID() : 0};
  const std::lock_guard lock(mutex);
  std::erase_if(clients, [](const auto& entry) { return entry.second.expired(); });
  auto& admissions = clients[client];
  if (static_cast<size_t>(admissions.use_count()) >= kMaxConnectionsPerClient) return nullptr;
  Admission admission = admissions.lock();
  if (!admission) admissions = admission = std::make_shared<const Client>(client);
  return admission;
}

}  // namespace quodra
