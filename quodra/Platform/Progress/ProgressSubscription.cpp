/*
 * Ties a subscription at the shared client to this object's lifetime: the destructor gives back
 * the token that the constructor got.
 */
#include <quodra/Platform/Progress/ProgressClient.h>

namespace quodra {

ProgressSubscription::ProgressSubscription(std::string category, PublishingHandler handler)
    : _token(progress::Client::shared().subscribe(std::move(category), std::move(handler))) {}

ProgressSubscription::~ProgressSubscription() { progress::Client::shared().unsubscribe(_token); }

}  // namespace quodra
