/*
 * Builds posts, checks and watches on the one shared Client. A check compares stamps of its name's
 * slot, and a watch owns the token that observe() gave it.
 */
#include <quodra/Platform/Notifications/NotificationClient.h>
#include <quodra/Platform/Notifications/SystemNotifications.h>

namespace quodra {

using notifications::Client;
using notifications::Kind;

void postSystemNotification(std::string_view name) {
  Client::shared().post({Kind::System, std::string(name)}, std::nullopt);
}

void connectToNotificationsAhead() { Client::connectAhead(); }

NotificationCheck::NotificationCheck(std::string_view name)
    : _slot(notifications::Counters::slotFor(name)), _seen(stamp()) {}

// Writes only after a change, so that threads which poll one check do not fight over its memory.
bool NotificationCheck::changed() {
  const uint64_t now = stamp();
  // The exchange picks one winner: if two threads both see 5 give way to 6, the first gets 5 back
  // and answers true, the second gets 6 and answers false.
  return _seen.load() != now && _seen.exchange(now) != now;
}

uint64_t NotificationCheck::stamp() const { return Client::shared().stamp(_slot); }

NotificationWatch::NotificationWatch(std::string_view name, const Queue& queue, Block handler, AfterOutage afterOutage)
    : _token(Client::shared().observe(
          {Kind::System, std::string(name)}, queue,
          [handler = std::move(handler)](const DistributedNotification&) { handler(); },
          afterOutage == AfterOutage::AssumeChange)) {}

NotificationWatch& NotificationWatch::operator=(NotificationWatch&& other) noexcept {
  // Assigning a watch to itself keeps its token: the inner exchange takes it out, the outer one
  // puts it back and finds kInvalidToken.
  const int32_t previous = _token.exchange(other._token.exchange(kInvalidToken));
  if (previous != kInvalidToken) Client::shared().cancel(previous);
  return *this;
}

NotifyStatus NotificationWatch::cancel() {
  // The exchange hands a token to one caller only, as Client::cancel() requires.
  const int32_t token = _token.exchange(kInvalidToken);
  if (token == kInvalidToken) return NotifyStatus::InvalidToken;
  Client::shared().cancel(token);
  return NotifyStatus::OK;
}

}  // namespace quodra
