// What the copies of one URL remember about its file: resource values by key, and whatever their users attach for a
// while. Files/ResourceValues.h fills it. Any thread may use it; no lock is held while other code runs, but for the
// copy of a value found.
#pragma once

#include <any>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Core/FunctionRef.h>

namespace quodra {

class QD_EXPORT ResourceCache {
 public:
  // Nothing when the key is not cached, or holds another type. A resource value is a Value, and an absent one records
  // that the file has none.
  template <class T>
  std::optional<T> find(std::string_view key) const {
    std::optional<T> found;
    // The value itself is copied, rather than the object that holds it, which may lie on the heap.
    findAny(key, [&](const std::any& object) {
      if (const T* const value = std::any_cast<T>(&object)) found.emplace(*value);
    });
    return found;
  }

  // One look for two keys: the T under `key`, else the U under `fallbackKey`, else nothing.
  template <class T, class U>
  std::optional<std::variant<T, U>> findEither(std::string_view key, std::string_view fallbackKey) const {
    std::optional<std::variant<T, U>> found;
    findAny(key, fallbackKey, [&](const std::any* object, const std::any* fallback) {
      if (const T* const value = std::any_cast<T>(object)) {
        found.emplace(std::in_place_index<0>, *value);
      } else if (const U* const other = std::any_cast<U>(fallback)) {
        found.emplace(std::in_place_index<1>, *other);
      }
    });
    return found;
  }

  // The object must not hold a copy of the URL, which would then keep itself alive.
  template <class T>
  void store(std::string_view key, T object) {
    storeAny(key, std::move(object));
  }

  void erase(std::string_view key) { storeAny(key, {}); }
  void clear();

 private:
  // Calls `copy` with the object under the key, if any, while the lock is held.
  void findAny(std::string_view key, FunctionRef<void(const std::any&)> copy) const;
  // Calls `copy` with the objects under the two keys, null where there is none, while the lock is held.
  void findAny(std::string_view key, std::string_view fallbackKey,
               FunctionRef<void(const std::any* object, const std::any* fallback)> copy) const;
  void storeAny(std::string_view key, std::any object);

  mutable std::mutex _mutex;
  std::vector<std::pair<std::string, std::any>> _entries;  // A handful, so a search beats a hash.
};

}  // namespace quodra
