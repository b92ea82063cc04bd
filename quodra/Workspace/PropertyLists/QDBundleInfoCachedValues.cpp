/*
 * Answers typed questions from a dictionary that was fetched beforehand, together with the set of
 * keys that were asked for. The getters all go through objectForKey, which checks the key against
 * that set, and then convert what they get or answer nothing.
 */
#include <quodra/Base/Logs.h>
#include <quodra/Base/TypedCollections.h>
#include <quodra/Platform/Device/Preferences.h>
#include <quodra/Workspace/PropertyLists/QDBundleInfoCachedValues.h>

namespace quodra {

QDBundleInfoCachedValues::QDBundleInfoCachedValues(std::span<const std::string> keys, Dictionary values)
    : _keys(keys.begin(), keys.end()), _values(std::move(values)) {}

Value QDBundleInfoCachedValues::objectForKey(std::string_view key, ValueKinds kinds) const {
  // Logs and carries on with the lookup. A key that was requested but has no value is in _keys as
  // well, so asking for it is not logged.
  if (!_keys.contains(key)) QD_LOG_FAULT(kDefaultLog, "value for key='%@' not requested to be cached", key);
  const Value& value = _values[key];
  return kinds.contains(value.kind()) ? value : Value();
}

bool QDBundleInfoCachedValues::boolForKey(std::string_view key) const {
  // Fetched without a limit on kinds, since a limit would drop a string before booleanReading
  // could interpret it. Whatever has no such reading counts as false.
  return booleanReading(objectForKey(key)).value_or(false);
}

Value QDBundleInfoCachedValues::numberForKey(std::string_view key) const {
  return objectForKey(key, ValueKinds::numbers());
}

std::optional<std::string> QDBundleInfoCachedValues::stringForKey(std::string_view key) const {
  return objectForKey(key).copyString();
}

std::optional<URL> QDBundleInfoCachedValues::URLForKey(std::string_view key) const {
  const Value value = objectForKey(key);
  return value.url() ? std::optional(*value.url()) : std::nullopt;
}

std::optional<Dictionary> QDBundleInfoCachedValues::dictionaryForKey(std::string_view key) const {
  const Value value = objectForKey(key);
  return value.dictionary() ? std::optional(value.entries()) : std::nullopt;
}

std::optional<Array> QDBundleInfoCachedValues::arrayForKey(std::string_view key, ValueKinds memberKinds) const {
  const Value value = objectForKey(key);
  // One member of another kind makes the whole answer nullopt, unlike _QDLazyPropertyList, which
  // drops just that member.
  return _QDIsArrayWithValuesOfClasses(value, memberKinds) ? std::optional(value.elements()) : std::nullopt;
}

}  // namespace quodra
