/*
 * Keeps dictionaries in the database as binary property lists with shortened strings, and reads
 * them back whole or by key. _QDPlistCompact puts a marker in front of a list whose strings were
 * respelled. On reading, StoredPlist detects and skips the marker, keys are looked up in their
 * stored spelling, and Respelling restores the strings of what was found. Bytes without the marker
 * are read as they stand, so both kinds can lie in one store. A hint kept beside the bytes
 * remembers their keys and decoded values, and a reader that finds its cache busy decodes for
 * itself.
 */
#include <algorithm>
#include <array>
#include <span>
#include <unordered_map>

#include <quodra/Base/Logs.h>
#include <quodra/Database/PropertyLists/CommonStrings.h>
#include <quodra/Database/PropertyLists/QDPlist.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/Log/Log.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>

namespace quodra {
namespace {

constexpr std::string_view kCompactedMarker = "qdpl";
// The marker and the first five characters of the "bplist" header of a binary property list.
// Testing for both keeps data that merely begin with the marker from losing four bytes.
constexpr std::string_view kCompactedStart = "qdplbplis";
// A store with a unit this long would fail validation, and could not be saved.
constexpr size_t kOversizedLength = size_t{32} << 20;

// Respells every string of a value. What has nothing to respell is shared with the original.
class Respelling {
 public:
  using StringFunction = std::optional<std::string> (*)(std::string_view);

  explicit Respelling(StringFunction respell) : _respell(respell) {}

  // Absent when nothing changes.
  Value changed(const Value& value) {
    if (const std::string* text = value.string()) return _respell(*text);
    if (const Array* array = value.array()) return once(*array);
    if (const Dictionary* dictionary = value.dictionary()) return once(*dictionary);
    return {};
  }

  Value applied(const Value& value) {
    Value result = changed(value);
    return result.exists() ? result : value;
  }

  Value changed(const Dictionary& dictionary) {
    std::optional<Dictionary> result;
    // No copy is made until an entry changes. At that point the entries before it are copied as
    // they are, and each later one is set whether it changed or not. If only the third of five
    // changes, the first two are copied then, and the third to fifth follow in turn.
    for (auto entry = dictionary.begin(); entry != dictionary.end(); ++entry) {
      const std::optional<std::string> key = _respell(entry->first);
      const Value value = changed(entry->second);
      if (!result && (key || value.exists())) {
        result.emplace();
        for (auto before = dictionary.begin(); before != entry; ++before) result->set(before->first, before->second);
      }
      if (result) result->set(key ? *key : entry->first, value.exists() ? value : entry->second);
    }
    return result;
  }

 private:
  Value changed(const Array& array) {
    std::optional<Array> result;
    for (size_t i = 0; i < array.size(); ++i) {
      Value element = changed(array[i]);
      if (!element.exists()) continue;
      if (!result) result = array;
      (*result)[i] = std::move(element);
    }
    return result;
  }

  // A binary property list can name one collection many times over, so the work must not be done for each mention.
  template <class Collection>
  Value once(const Collection& collection) {
    // Thirty nested arrays, each naming the next twice, would otherwise take about 2^30 visits.
    // The key is the collection's address, so the original has to stay alive and in place while
    // this object is used. An absent result is kept too, and means that nothing in the collection
    // changes.
    if (const auto known = _done.find(&collection); known != _done.end()) return known->second;
    Value result = changed(collection);
    _done.emplace(&collection, result);
    return result;
  }

  const StringFunction _respell;
  std::unordered_map<const void*, Value> _done;
};

struct StoredPlist {
  explicit StoredPlist(ByteView data)
      : compacted(asText(data).starts_with(kCompactedStart)),
        bytes(data.subspan(compacted ? kCompactedMarker.size() : 0)) {}

  Value restored(const Result<Value>& value) const {
    if (!value) return {};
    return compacted ? Respelling(restoredString).applied(*value) : *value;
  }

  // Declared before `bytes`, whose initializer reads it: members are initialized in the order of
  // their declaration.
  bool compacted;
  ByteView bytes;
};

// A reader of single values may take ":" to separate the steps of a path, so a key that holds one is looked up in the
// whole dictionary.
Value _QDPlistGetValueForKeyFromSerializedData(const StoredPlist& plist, std::string_view storedKey) {
  if (storedKey.find(':') == std::string_view::npos)
    return plist.restored(readPropertyListValue(plist.bytes, storedKey));
  QD_LOG_DEBUG(kDefaultLog, "Key '%{public}@' was requested and requires us to take a slow path.", storedKey);
  // The keys are still in their stored spelling here, so the lookup comes before restoring, and
  // only the value found is respelled.
  const Result<Value> root = readPropertyList(plist.bytes);
  return root ? plist.restored((*root)[storedKey]) : Value();
}

std::optional<ByteView> storedBytes(const QDDatabase& db, PlistUnit unit) {
  return TWStoreGetUnit(db.store(), db.schema().propertyListTable, unit);
}

}  // namespace

PlistUnit _QDPlistAdd(QDDatabase& db, const Dictionary& dictionary) {
  const Result<Bytes> data = _QDPlistCompact(dictionary);
  return data ? _QDPlistAddCompacted(db, *data) : PlistUnit();
}

PlistUnit _QDPlistAddCompacted(QDDatabase& db, ByteView compacted) {
  if (compacted.size() >= kOversizedLength) return {};
  return PlistUnit(TWStoreAllocUnitWithData(db.store(), db.schema().propertyListTable, compacted));
}

void _QDPlistRemove(QDDatabase& db, PlistUnit unit) {
  if (unit) TWStoreFreeUnit(db.store(), db.schema().propertyListTable, unit);
}

std::optional<Data> _QDPlistGet(const QDDatabase& db, PlistUnit unit) {
  std::optional<UnitData> data = _TWStoreCreateDataWithUnitNoCopy(db.store(), db.schema().propertyListTable, unit);
  // The owner goes into the Data with the bytes, which keeps them alive. They are still in stored
  // form, marker included, as the functions on stored bytes expect.
  return data ? std::optional(Data(data->bytes, std::move(data->owner))) : std::nullopt;
}

Value plistDictionary(const QDDatabase& db, PlistUnit unit) {
  const std::optional<ByteView> data = storedBytes(db, unit);
  return data ? _QDPlistRestore(*data) : Value();
}

Value plistValueForKey(const QDDatabase& db, PlistUnit unit, std::string_view key) {
  const std::optional<ByteView> data = storedBytes(db, unit);
  return data ? _QDPlistDataGetValueForKey(*data, key) : Value();
}

namespace {

// `storedKeys` gives the names in a compacted list, or nothing for the caller to work them out now.
std::vector<Value> valuesForKeys(const QDDatabase& db, PlistUnit unit, std::span<const std::string_view> keys,
                                 std::span<const std::string> storedKeys) {
  const std::optional<ByteView> data = storedBytes(db, unit);
  if (!data) return std::vector<Value>(keys.size());
  const StoredPlist plist(*data);
  std::vector<std::string> respelled;
  // `respelled` has to live to the end of the function, because storedKeys, and later `names`,
  // only point into it.
  if (plist.compacted && storedKeys.empty()) storedKeys = respelled = plistStoredKeys(keys);
  // The names of a few keys, as the list spells them, need no room on the heap.
  constexpr size_t kFewKeys = 8;
  std::array<std::string_view, kFewKeys> few;
  std::vector<std::string_view> many;
  std::span<const std::string_view> names = keys;
  // Eight keys still fit in `few`; nine go to `many`. Both hold only views of the strings in
  // storedKeys. A list without the marker skips both branches and is read with `keys` as they
  // came.
  if (plist.compacted && storedKeys.size() <= kFewKeys) {
    names = std::span(few).first(std::ranges::copy(storedKeys, few.begin()).out - few.begin());
  } else if (plist.compacted) {
    names = many = std::vector<std::string_view>(storedKeys.begin(), storedKeys.end());
  }
  Result<std::vector<Value>> stored = readPropertyListValues(plist.bytes, names);
  // Values are matched to keys by position, so a result of another length is of no use and each
  // key gets an absent value.
  if (!stored || stored->size() != keys.size()) return std::vector<Value>(keys.size());
  for (Value& value : *stored) value = plist.restored(std::move(value));
  return std::move(*stored);
}

}  // namespace

std::vector<Value> plistValuesForKeys(const QDDatabase& db, PlistUnit unit, std::span<const std::string_view> keys) {
  return valuesForKeys(db, unit, keys, {});
}

std::vector<std::string> plistStoredKeys(std::span<const std::string_view> keys) {
  std::vector<std::string> names;
  for (const std::string_view key : keys) names.push_back(compactedString(key).value_or(std::string(key)));
  return names;
}

std::vector<Value> plistValuesForKeys(const QDDatabase& db, PlistUnit unit, std::span<const std::string_view> keys,
                                      std::span<const std::string> storedKeys) {
  QD_ASSERT(storedKeys.size() == keys.size(), "storedKeys.size() == keys.size()");
  return valuesForKeys(db, unit, keys, storedKeys);
}

// The strings are respelled as they are written, without a respelled copy of the dictionary.
Result<Bytes> _QDPlistCompact(const Dictionary& dictionary) {
  bool compacted = false;
  Bytes data = QD_TRY(writeRespelledPropertyList(dictionary, compactedString, compacted));
  // Without the marker StoredPlist would hand out tokens as if they were the real strings. Offsets
  // in a binary property list count from its own start, so a reader must be given the bytes after
  // these four.
  if (compacted) data.insert(data.begin(), kCompactedMarker.begin(), kCompactedMarker.end());
  return data;
}

Value _QDPlistRestore(ByteView data) {
  const StoredPlist plist(data);
  const Value root = plist.restored(readPropertyList(plist.bytes));
  return root.dictionary() ? root : Value();
}

std::shared_ptr<_QDPlistHint> _QDPlistDataGetHint(ByteView data) {
  const StoredPlist plist(data);
  Result<std::vector<std::string>> keys = readPropertyListKeys(plist.bytes);
  return keys ? std::make_shared<_QDPlistHint>(std::move(*keys), plist.compacted) : nullptr;
}

Value _QDPlistDataGetDictionary(ByteView data, _QDPlistHint* hint) {
  if (!hint) return _QDPlistRestore(data);
  Value dictionary = hint->completeDictionary();
  if (dictionary.exists()) return dictionary;
  dictionary = _QDPlistRestore(data);
  // This may do nothing when the hint is busy, so the dictionary decoded here is returned and not
  // read back from the hint.
  hint->setCompleteDictionary(dictionary);
  return dictionary;
}

Value _QDPlistDataGetValueForKey(ByteView data, std::string_view key, _QDPlistHint* hint) {
  // The complete dictionary has its strings restored, so it is asked for `key` itself. The lookups
  // below use the stored spelling, as the hint's keys do.
  if (const Value complete = hint ? hint->completeDictionary() : Value(); complete.exists()) return complete[key];

  const StoredPlist plist(data);
  const std::optional<std::string> respelled = plist.compacted ? compactedString(key) : std::nullopt;
  const std::string_view storedKey = respelled ? *respelled : key;
  if (!hint) return _QDPlistGetValueForKeyFromSerializedData(plist, storedKey);

  if (!hint->hasValueForKey(storedKey)) return {};
  Value value = hint->cachedValueForKey(storedKey);
  if (value.exists()) return value;
  // Also reached when another thread held the cache: the value is then simply decoded again.
  value = _QDPlistGetValueForKeyFromSerializedData(plist, storedKey);
  hint->setCachedValue(value, storedKey);
  return value;
}

_QDPlistHint::_QDPlistHint(std::vector<std::string> keys, bool compacted)
    : _keys(std::move(keys)), _keysAreCompacted(compacted) {
  std::sort(_keys.begin(), _keys.end());
}

bool _QDPlistHint::hasValueForKey(std::string_view storedKey) const {
  // The keys do not change after the constructor has sorted them, so no lock is needed.
  return std::binary_search(_keys.begin(), _keys.end(), storedKey);
}

Value _QDPlistHint::cachedValueForKey(std::string_view storedKey) const {
  const std::unique_lock lock(_valueLock, std::try_to_lock);
  return lock ? _cachedValues[storedKey] : Value();
}

void _QDPlistHint::setCachedValue(Value value, std::string_view storedKey) {
  const std::unique_lock lock(_valueLock, std::try_to_lock);
  if (lock && !_cachedValuesAreComplete) _cachedValues.set(storedKey, std::move(value));
}

Value _QDPlistHint::completeDictionary() const { return _cachedValuesAreComplete ? _completeDictionary : Value(); }

void _QDPlistHint::setCompleteDictionary(Value dictionary) {
  const std::unique_lock lock(_valueLock, std::try_to_lock);
  if (!lock || _cachedValuesAreComplete || !dictionary.dictionary()) return;
  _cachedValues = {};
  _completeDictionary = std::move(dictionary);
  // Raised last: a reader that sees the flag then also sees the dictionary, which was written
  // before it, though it takes no lock.
  _cachedValuesAreComplete = true;
}

std::string _QDPlistHint::debugDescription() const {
  // Waits for the lock, unlike the other methods that take it. While it is held here, the cache
  // counts as empty for them.
  const std::lock_guard lock(_valueLock);
  const bool complete = _cachedValuesAreComplete;
  return format("<%@ %p> %@ %@ %i %i", "_QDPlistHint", this, _keys,
                complete ? _completeDictionary.entries() : _cachedValues, complete, _keysAreCompacted);
}

}  // namespace quodra
