#include <quodra/Platform/Values/ResourceCache.h>

namespace quodra {

std::any ResourceCache::findAny(std::string_view key) const {
  const std::lock_guard lock(_mutex);
  for (const auto& [name, object] : _entries) {
    if (name == key) return object;
  }
  return {};
}

// Both of these let what they drop die after the lock is released.

void ResourceCache::storeAny(std::string_view key, std::any object) {
  const std::lock_guard lock(_mutex);
  for (auto& [name, stored] : _entries) {
    if (name == key) return stored.swap(object);
  }
  if (object.has_value()) _entries.emplace_back(key, std::move(object));
}

void ResourceCache::clear() {
  decltype(_entries) dropped;
  const std::lock_guard lock(_mutex);
  _entries.swap(dropped);
}

}  // namespace quodra
