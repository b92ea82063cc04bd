// Dictionaries in the database, stored as binary property lists in which each common string has become a token of one
// or two characters. One value can be read without decoding the rest. Data that do not hold a dictionary have no
// values, and give an absent Value.
//
// Functions on a database are readers and writers as in QDDatabase.h; any thread may use the rest.
#pragma once

#include <atomic>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include <quodra/Database/QDDatabase.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

// ---- Units

// None when the dictionary is no property list, or cannot be stored.
[[nodiscard]] PlistUnit _QDPlistAdd(QDDatabase& db, const Dictionary& dictionary);
// The same for what _QDPlistCompact made of a dictionary.
[[nodiscard]] PlistUnit _QDPlistAddCompacted(QDDatabase& db, ByteView compacted);
// Accepts the zero unit.
void _QDPlistRemove(QDDatabase& db, PlistUnit unit);
// The stored bytes, which outlive the unit and the database.
std::optional<Data> _QDPlistGet(const QDDatabase& db, PlistUnit unit);

// Straight from the store, for a caller that does not keep the bytes.
Value plistDictionary(const QDDatabase& db, PlistUnit unit);
Value plistValueForKey(const QDDatabase& db, PlistUnit unit, std::string_view key);
// The values under several keys in their order, each absent where the list has none, read in one pass.
std::vector<Value> plistValuesForKeys(const QDDatabase& db, PlistUnit unit, std::span<const std::string_view> keys);
// The names under which a compacted list holds those keys, for a caller that asks for the same keys again and again.
std::vector<std::string> plistStoredKeys(std::span<const std::string_view> keys);
// The same as above, with the keys' names from plistStoredKeys.
std::vector<Value> plistValuesForKeys(const QDDatabase& db, PlistUnit unit, std::span<const std::string_view> keys,
                                      std::span<const std::string> storedKeys);

// ---- Stored bytes

Result<Bytes> _QDPlistCompact(const Dictionary& dictionary);
Value _QDPlistRestore(ByteView data);

// What is known about one stored property list: which keys it has, and the values decoded so far. Keys are in their
// stored form. No reader ever waits for another: when the cache is busy it counts as empty.
class _QDPlistHint {
 public:
  _QDPlistHint(std::vector<std::string> keys, bool compacted);

  bool hasValueForKey(std::string_view storedKey) const;
  Value cachedValueForKey(std::string_view storedKey) const;
  void setCachedValue(Value value, std::string_view storedKey);
  // Once it is set, the complete dictionary replaces the single values.
  Value completeDictionary() const;
  void setCompleteDictionary(Value dictionary);

  std::string debugDescription() const;

 private:
  std::vector<std::string> _keys;  // Sorted.
  const bool _keysAreCompacted;

  mutable std::mutex _valueLock;
  Dictionary _cachedValues;
  Value _completeDictionary;  // Never changes once the flag is up, and is then read without the lock.
  std::atomic<bool> _cachedValuesAreComplete = false;
};

// Null when the keys cannot be read.
std::shared_ptr<_QDPlistHint> _QDPlistDataGetHint(ByteView data);
// A hint must have been made from the same data.
Value _QDPlistDataGetDictionary(ByteView data, _QDPlistHint* hint = nullptr);
Value _QDPlistDataGetValueForKey(ByteView data, std::string_view key, _QDPlistHint* hint = nullptr);

}  // namespace quodra
