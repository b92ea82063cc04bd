// What the progress clients and platformd say to each other.
#pragma once

#include <quodra/Platform/Coding/Coder.h>
#include <quodra/Platform/Messages/Message.h>
#include <quodra/Platform/Progress/Progress.h>

namespace quodra {

QD_DECLARE_CODING(ProgressValues);

namespace progress {

inline constexpr std::string_view kServiceName = "com.zorvel.platformd.progress";

inline constexpr size_t kMaxCategorySize = 1024;
inline constexpr size_t kMaxEncodedValuesSize = 4096;
// Of publications, and again of subscriptions.
inline constexpr size_t kMaxPerConnection = 4096;

// Both are chosen by the client, and are the same after a restart of platformd.
using PublicationID = UUID;
using SubscriptionID = uint64_t;

// From a publisher. The first values publish, and the later ones update.
inline constexpr Message<OneWay(PublicationID, std::string, ProgressValues)> publish{"publish"};
inline constexpr Message<void(PublicationID)> unpublish{"unpublish"};

// From a subscriber. What is published already is sent before the reply.
inline constexpr Message<void(SubscriptionID, std::string)> subscribe{"subscribe"};
inline constexpr Message<OneWay(SubscriptionID)> unsubscribe{"unsubscribe"};

// From a subscriber, and on to the publisher.
inline constexpr Message<OneWay(PublicationID, ProgressControl)> control{"control"};

// To a subscriber.
inline constexpr Message<OneWay(SubscriptionID, PublicationID, ProgressValues)> didPublish{"didPublish"};
inline constexpr Message<OneWay(SubscriptionID, PublicationID)> didUnpublish{"didUnpublish"};

}  // namespace progress
}  // namespace quodra
