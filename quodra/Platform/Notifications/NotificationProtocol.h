// What the notification clients and platformd say to each other.
#pragma once

#include <algorithm>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <quodra/Platform/Core/FileDescriptor.h>
#include <quodra/Platform/Messages/Message.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra::notifications {

inline constexpr std::string_view kServiceName = "com.zorvel.platformd.notifications";

inline constexpr size_t kMaxNameSize = 256;
inline constexpr size_t kMaxSubscriptionsPerConnection = 256;

// The two kinds share no names: a post of one never reaches an observer of the other.
enum class Kind : uint8_t { System, Distributed };
using Topic = std::pair<Kind, std::string>;

// Whether a name is one of the system's own, which only unsandboxed processes may post.
inline bool isReservedName(std::string_view name) {
  constexpr std::string_view kPrefixes[] = {"com.zorvel.", "com.qdinstallprogress.", "Zorvel", "TWZorvel"};
  return std::any_of(std::begin(kPrefixes), std::end(kPrefixes), [&](auto prefix) { return name.starts_with(prefix); });
}

// To platformd. A post is answered after its counter has risen, and is not sent back to its poster.
inline constexpr Message<FileDescriptor()> copyCounters{"copyCounters"};
inline constexpr Message<void(Topic)> subscribe{"subscribe"};
// The same for a system notification, without an answer, from the count that the subscriber read itself just before.
// A post counted since then was not sent to the subscriber, so platformd sends one now, and the subscriber need not
// wait to miss nothing. A refusal is only logged.
inline constexpr Message<OneWay(Topic, uint64_t)> subscribeSince{"subscribeSince"};
inline constexpr Message<OneWay(Topic)> unsubscribe{"unsubscribe"};
inline constexpr Message<void(Topic, std::optional<Dictionary>)> post{"post"};

// To a subscriber.
inline constexpr Message<OneWay(Topic, std::optional<Dictionary>)> didPost{"didPost"};

}  // namespace quodra::notifications
