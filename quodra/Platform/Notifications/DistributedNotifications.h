// Distributed notifications: a name with user information, sent to every process of the device that observes the
// name, the sender included. Delivery is always immediate and reaches every user's session. Without platformd a post
// reaches only the posting process. Any thread may use everything here.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Queues/Queue.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

struct DistributedNotification {
  std::string name;
  std::optional<Dictionary> userInfo;
};

// Returns once platformd has passed the notification on, or after a bounded wait. A sandboxed process's post of one
// of the system's own names reaches only itself.
QD_EXPORT void postDistributedNotification(std::string_view name, std::optional<Dictionary> userInfo = std::nullopt);

// Calls a handler on a queue for each post of a name, until it is cancelled or destroyed. It outlives a restart of
// platformd, but what was posted while that was away is lost.
class QD_EXPORT DistributedObserver {
 public:
  using Handler = UniqueFunction<void(const DistributedNotification&)>;

  DistributedObserver() = default;

  // Posts made after this returns are not missed.
  DistributedObserver(std::string_view name, const Queue& queue, Handler handler);

  DistributedObserver(DistributedObserver&& other) noexcept : _token(other._token.exchange(kNoToken)) {}
  DistributedObserver& operator=(DistributedObserver&& other) noexcept;
  ~DistributedObserver() { cancel(); }

  // No call starts afterwards; one that has started is not waited for. The handler may call this.
  void cancel();

 private:
  static constexpr int32_t kNoToken = -1;
  std::atomic<int32_t> _token = kNoToken;
};

}  // namespace quodra
