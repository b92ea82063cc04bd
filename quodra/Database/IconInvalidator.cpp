/*
 * Holds one process-wide pointer to the icon cache, which starts at an object that does nothing,
 * so shared() has something to return from the start.
 */
#include <atomic>

#include <quodra/Database/IconInvalidator.h>
#include <quodra/Platform/Queues/Queue.h>

namespace quodra {
namespace {

class NoIconCache final : public IconInvalidator {
  void invalidateCacheEntriesForBundleIdentifier(const std::string&, bool, const Dictionary*) override {}
};

constinit NoIconCache gNoIconCache;
constinit std::atomic<IconInvalidator*> gInvalidator = &gNoIconCache;

}  // namespace

IconInvalidator& IconInvalidator::shared() { return *gInvalidator; }
void IconInvalidator::setShared(IconInvalidator& invalidator) { gInvalidator = &invalidator; }

void invalidateIconsLater(std::string identifier) {
  Queue::global(Priority::Background).async([identifier = std::move(identifier)] {
    // Looked up when the task runs, so a cache set while it was still queued is the one told.
    IconInvalidator::shared().invalidateCacheEntriesForBundleIdentifier(identifier, false, nullptr);
  });
}

}  // namespace quodra
