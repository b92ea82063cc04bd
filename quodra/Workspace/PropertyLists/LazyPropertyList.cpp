/*
 * Gives one interface to property lists that are held as a dictionary, as encoded bytes, or as a
 * sequence of other lists. The static factories choose the class, and callers use the base's
 * public methods, which go through the private _getValue and _getPropertyList and filter the
 * result by kind. A compound asks its members through those same public methods, so compounds can
 * be nested. Each decoding constructor reads the key that its encodeWithCoder writes, and the two
 * must change together.
 */
#include <quodra/Database/PropertyLists/QDPlist.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Database/Session/Context.h>
#include <quodra/Workspace/PropertyLists/LazyPropertyList.h>

namespace quodra {
namespace {

// Filters one level: of an array with 1 and "a", string kinds keep "a", but what lies inside a
// kept member is not examined. A value that is no collection comes back as it is. The work is done
// on a copy, so the list's own value stays unchanged.
Value keepingMembers(const Value& value, ValueKinds kinds) {
  if (value.array()) {
    Array kept = value.elements();
    std::erase_if(kept, [&](const Value& element) { return !kinds.contains(element.kind()); });
    return kept;
  }
  if (!value.dictionary()) return value;
  Dictionary kept;
  for (const auto& [key, member] : value.entries()) {
    if (kinds.contains(member.kind())) kept.set(key, member);
  }
  return kept;
}

}  // namespace

QD_DEFINE_CODABLE(_QDLazyPropertyList, Codable);
QD_DEFINE_CODABLE(_QDFullLazyPropertyList, _QDLazyPropertyList);
QD_DEFINE_CODABLE(_QDConcreteLazyPropertyList, _QDLazyPropertyList);
QD_DEFINE_CODABLE(_QDCompoundLazyPropertyList, _QDLazyPropertyList);

SharedLazyPropertyList _QDLazyPropertyList::lazyPropertyListWithPropertyList(Dictionary dictionary) {
  return std::make_shared<_QDFullLazyPropertyList>(std::move(dictionary));
}

SharedLazyPropertyList _QDLazyPropertyList::lazyPropertyListWithPropertyListData(Data data) {
  return std::make_shared<_QDConcreteLazyPropertyList>(std::move(data));
}

SharedLazyPropertyList _QDLazyPropertyList::lazyPropertyListWithLazyPropertyLists(
    std::vector<SharedLazyPropertyList> lists) {
  // Removed here because the compound dereferences its members without a check. If nothing
  // remains, lookups find no value and the whole is an empty dictionary.
  std::erase(lists, nullptr);
  return std::make_shared<_QDCompoundLazyPropertyList>(std::move(lists));
}

SharedLazyPropertyList _QDLazyPropertyList::lazyPropertyListWithContext(const QDContext& context, PlistUnit unit) {
  std::optional<Data> data = unit ? _QDPlistGet(context.db(), unit) : std::nullopt;
  if (!data) return nullptr;
  // Only a snapshot's bytes are safe from writers.
  return lazyPropertyListWithPropertyListData(isDaemonClient() ? std::move(*data) : Data::copy(*data));
}

// The value's own kind is tested first, and a mismatch gives an absent value. A collection that
// passes but loses all its members comes back empty, not absent.
Value _QDLazyPropertyList::objectForPropertyListKey(std::string_view key, ValueKinds kinds,
                                                    ValueKinds memberKinds) const {
  const Value value = _getValue(key);
  if (!kinds.contains(value.kind())) return {};
  return memberKinds == ValueKinds::any() ? value : keepingMembers(value, memberKinds);
}

Dictionary _QDLazyPropertyList::objectsForPropertyListKeys(std::span<const std::string> keys) const {
  Dictionary values;
  for (const std::string& key : keys) values.set(key, _getValue(key));
  return values;
}

// Null and a list without a dictionary both give nullopt; an empty dictionary gives an optional
// that holds it.
std::optional<Dictionary> dictionaryOf(const SharedLazyPropertyList& list) {
  const Value whole = list ? list->propertyList() : Value();
  return whole.dictionary() ? std::optional(whole.entries()) : std::nullopt;
}

// ---- A dictionary in memory

_QDFullLazyPropertyList::_QDFullLazyPropertyList(Decoder& decoder) : _plist(decoder.decodePropertyList("plist")) {
  // An absent property list is accepted and acts as a list without values. Anything else has to be
  // a dictionary, since lookups index into it by key.
  if (_plist.exists() && !_plist.dictionary()) decoder.failCorrupt("The property list is no dictionary.");
}

void _QDFullLazyPropertyList::encodeWithCoder(Encoder& encoder) const { encoder.encode("plist", _plist); }

// ---- Compacted bytes

_QDConcreteLazyPropertyList::_QDConcreteLazyPropertyList(Decoder& decoder)
    : _plistData(decoder.decodeOrDefault<Data>("plistData")) {}

void _QDConcreteLazyPropertyList::encodeWithCoder(Encoder& encoder) const { encoder.encode("plistData", _plistData); }

_QDPlistHint* _QDConcreteLazyPropertyList::hint() const {
  // Made from the bytes at the first lookup and then kept, so later lookups share it. It stays
  // right because the bytes are const, and the plain pointer is valid as long as this list.
  return _plistHint.get([&] { return _QDPlistDataGetHint(_plistData); }).get();
}

Value _QDConcreteLazyPropertyList::_getPropertyList() const { return _QDPlistDataGetDictionary(_plistData, hint()); }

Value _QDConcreteLazyPropertyList::_getValue(std::string_view key) const {
  return _QDPlistDataGetValueForKey(_plistData, key, hint());
}

// ---- Several lists

_QDCompoundLazyPropertyList::_QDCompoundLazyPropertyList(Decoder& decoder)
    : _plists(decoder.decodeOrDefault<std::vector<SharedLazyPropertyList>>("plists")) {}

void _QDCompoundLazyPropertyList::encodeWithCoder(Encoder& encoder) const { encoder.encode("plists", _plists); }

Value _QDCompoundLazyPropertyList::_getPropertyList() const {
  Dictionary merged;
  // Later lists overwrite earlier ones: {a: 1} and {a: 2, b: 3} merge to {a: 2, b: 3}, whereas
  // _getValue finds 1 for a.
  for (const SharedLazyPropertyList& list : _plists) merged.merge(list->propertyList().entries());
  return merged;
}

Value _QDCompoundLazyPropertyList::_getValue(std::string_view key) const {
  // Stops at the first list that has the key, so the ones after it need not decode anything.
  for (const SharedLazyPropertyList& list : _plists) {
    if (Value value = list->objectForPropertyListKey(key); value.exists()) return value;
  }
  return {};
}

}  // namespace quodra
