// What the copies of one URL remember about its file: resource values by key, and whatever their users attach for a
// while. Files/ResourceValues.h fills it. Any thread may use it; no lock is held while other code runs.
#pragma once

#include <any>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <quodra/Platform/Core/Export.h>

namespace quodra {

class QD_EXPORT ResourceCache {
 public:
  // Nothing when the key is not cached, or holds another type. A resource value is a Value, and an absent one records
  // that the file has none.
  template <class T>
  std::optional<T> find(std::string_view key) const {
    std::any found = findAny(key);
    T* const object = std::any_cast<T>(&found);
    return object ? std::optional<T>(std::move(*object)) : std::nullopt;
  }

  // The object must not hold a copy of the URL, which would then keep itself alive.
  template <class T>
  void store(std::string_view key, T object) {
    storeAny(key, std::move(object));
  }

  void erase(std::string_view key) { storeAny(key, {}); }
  void clear();

 private:
  std::any findAny(std::string_view key) const;
  void storeAny(std::string_view key, std::any object);

  mutable std::mutex _mutex;
  std::vector<std::pair<std::string, std::any>> _entries;  // A handful, so a search beats a hash.
};

}  // namespace quodra
