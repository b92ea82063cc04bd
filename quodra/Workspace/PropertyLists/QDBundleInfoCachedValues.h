// The answer of a bundle proxy that was asked for several keys at once. It never changes, and any thread may use it.
#pragma once

#include <set>

#include <quodra/Platform/Values/URL.h>
#include <quodra/Platform/Values/ValueKinds.h>

namespace quodra {

// Each getter answers nothing for a value that is missing or of another kind. Asking for a key that was not among the
// requested ones is a mistake of the caller's, and is logged as a fault.
class QD_EXPORT QDBundleInfoCachedValues {
 public:
  using Keys = std::set<std::string, std::less<>>;

  QDBundleInfoCachedValues() = default;
  QDBundleInfoCachedValues(std::span<const std::string> keys, Dictionary values);

  Value objectForKey(std::string_view key, ValueKinds kinds = ValueKinds::any()) const;
  // A string such as "YES" counts.
  bool boolForKey(std::string_view key) const;
  Value numberForKey(std::string_view key) const;
  std::optional<std::string> stringForKey(std::string_view key) const;
  std::optional<URL> URLForKey(std::string_view key) const;
  std::optional<Dictionary> dictionaryForKey(std::string_view key) const;
  // The whole array, provided that every member is of `memberKinds`.
  std::optional<Array> arrayForKey(std::string_view key, ValueKinds memberKinds = ValueKinds::any()) const;

  // The keys that were requested, and the values of those that have one.
  const Keys& allKeys() const { return _keys; }
  const Dictionary& rawValues() const { return _values; }

 private:
  Keys _keys;
  Dictionary _values;
};

}  // namespace quodra
