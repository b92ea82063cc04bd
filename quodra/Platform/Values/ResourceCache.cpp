/*
 * Keeps a short list of keyed objects behind one mutex and searches it from the front. Lookups
 * hand the stored object to a callback under the lock, so the callback must not call back into the
 * cache.
 */
#include <quodra/Platform/Values/ResourceCache.h>

namespace quodra {

void ResourceCache::findAny(std::string_view key, FunctionRef<void(const std::any&)> copy) const {
  const std::lock_guard lock(_mutex);
  for (const auto& [name, object] : _entries) {
    if (name == key) return copy(object);
  }
}

void ResourceCache::findAny(std::string_view key, std::string_view fallbackKey,
                            FunctionRef<void(const std::any*, const std::any*)> copy) const {
  const std::lock_guard lock(_mutex);
  const std::any* object = nullptr;
  const std::any* fallback = nullptr;
  for (const auto& [name, stored] : _entries) {
    if (name == key) {
      object = &stored;
    } else if (name == fallbackKey) {
      // With two equal keys the first test wins, and the fallback stays null.
      fallback = &stored;
    }
    if (object && fallback) break;
  }
  copy(object, fallback);
}

// Both of these let what they drop die after the lock is released.

void ResourceCache::storeAny(std::string_view key, std::any object) {
  const std::lock_guard lock(_mutex);
  for (auto& [name, stored] : _entries) {
    // The old object moves into the parameter, which outlives the lock. Erasing swaps in an empty
    // object: the entry stays for reuse and casts to no type.
    if (name == key) return stored.swap(object);
  }
  if (object.has_value()) _entries.emplace_back(key, std::move(object));
}

void ResourceCache::clear() {
  // Declared before the lock, so destroyed after it.
  decltype(_entries) dropped;
  const std::lock_guard lock(_mutex);
  _entries.swap(dropped);
}

}  // namespace quodra
