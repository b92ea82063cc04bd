/*
 * Passes posts and observers to the process's shared notification client under the distributed
 * kind, and keeps only a token for each observer.
 */
#include <quodra/Platform/Notifications/DistributedNotifications.h>
#include <quodra/Platform/Notifications/NotificationClient.h>

namespace quodra {

using notifications::Client;
using notifications::Kind;

void postDistributedNotification(std::string_view name, std::optional<Dictionary> userInfo) {
  Client::shared().post({Kind::Distributed, std::string(name)}, std::move(userInfo));
}

DistributedObserver::DistributedObserver(std::string_view name, const Queue& queue, Handler handler)
    : _token(Client::shared().observe({Kind::Distributed, std::string(name)}, queue, std::move(handler),
                                      /*isToldOfOutages=*/false)) {}

DistributedObserver& DistributedObserver::operator=(DistributedObserver&& other) noexcept {
  // Emptying the other side first makes self-assignment harmless: a token 7 is taken out, put
  // back, and the previous value is kNoToken, so nothing is cancelled.
  const int32_t previous = _token.exchange(other._token.exchange(kNoToken));
  if (previous != kNoToken) Client::shared().cancel(previous);
  return *this;
}

void DistributedObserver::cancel() {
  // The exchange gives the token to just one of several concurrent callers.
  if (const int32_t token = _token.exchange(kNoToken); token != kNoToken) Client::shared().cancel(token);
}

}  // namespace quodra
