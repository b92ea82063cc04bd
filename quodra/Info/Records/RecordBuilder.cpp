/*
 * Sends each of a builder's writes through create(), which holds the one status that they share,
 * so a caller can fill many fields before looking at it. Apart from the builder,
 * appendToBundleList ties a finished unit to its bundle.
 */
#include <quodra/Database/Bundles/QDBundle.h>
#include <quodra/Database/PropertyLists/QDPlist.h>
#include <quodra/Database/Records/Alias.h>
#include <quodra/Database/Strings.h>
#include <quodra/Info/Records/RecordBuilder.h>

namespace quodra {

template <class ID, class Make>
ID QDRecordBuilder::create(Make make) {
  // The status is tested before `make` runs, so nothing more is written after a failure and the
  // first status is never replaced by a later one.
  if (!_status) return {};
  const Result<ID> made = make();
  if (made) return *made;
  _status = made.status();
  return {};
}

StringRef QDRecordBuilder::createStringFrom(const Value& string, Fold fold) {
  return createString(textOf(string), fold);
}

StringRef QDRecordBuilder::createString(std::string_view text, Fold fold) {
  if (text.empty()) return {};
  return create<StringRef>([&]() -> Result<StringRef> {
    // The store answers with an empty reference instead of a status, so that is turned into
    // OutOfSpace here for create() to keep.
    if (const StringRef string = _QDDatabaseCreateStringForRBString(_db, text, fold)) return string;
    return fail(Status::OutOfSpace);
  });
}

ArrayID QDRecordBuilder::createStringArray(std::span<const std::string> strings, Fold fold) {
  if (strings.empty()) return {};
  return create<ArrayID>([&] { return quodra::createStringArray(_db, strings, fold); });
}

ArrayID QDRecordBuilder::createArray(std::span<const uint32_t> values) {
  // Unlike createStringArray, this has no test for emptiness: no values still reach TWArrayCreate.
  return create<ArrayID>([&] { return TWArrayCreate(_db.store(), _db.schema().arrays, values); });
}

PlistUnit QDRecordBuilder::createPlistFrom(const Value& dictionary) {
  return dictionary.dictionary() ? createPlist(*dictionary.dictionary()) : PlistUnit();
}

PlistUnit QDRecordBuilder::createPlist(const Dictionary& dictionary) {
  return create<PlistUnit>([&]() -> Result<PlistUnit> {
    const PlistUnit unit = _QDPlistAdd(_db, dictionary);
    // A dictionary that is no property list is a value of the wrong kind, not a failure of the store.
    if (!unit && _QDPlistCompact(dictionary)) return fail(Status::OutOfSpace);
    return unit;
  });
}

PlistUnit QDRecordBuilder::createCompactedPlist(ByteView compacted) {
  return create<PlistUnit>([&]() -> Result<PlistUnit> {
    if (const PlistUnit unit = _QDPlistAddCompacted(_db, compacted)) return unit;
    return fail(Status::OutOfSpace);
  });
}

AliasUnit QDRecordBuilder::createAlias(ByteView bookmark) {
  return create<AliasUnit>([&] { return _QDAliasAdd(_db, bookmark); });
}

AliasUnit QDRecordBuilder::createAlias(const std::optional<URL>& url) {
  if (!url) return {};
  return create<AliasUnit>([&] { return _QDAliasAddURL(_db, *url); });
}

Result<> appendToBundleList(QDDatabase& db, BundleUnit bundle, ArrayID QDBundleData::*list, UnitID unit) {
  const QDBundleData* record = _QDBundleGet(db, bundle);
  if (!record) return {};
  // An existing list grows under the same ID, so the bundle's record needs no update.
  if (const ArrayID array = record->*list) return TWArrayAppendValue(db.store(), db.schema().arrays, array, unit);

  const ArrayID array = QD_TRY(TWArrayCreate(db.store(), db.schema().arrays, std::array{unit}));
  Result<> linked = updateBundle(db, bundle, [&](QDBundleData& changed) { changed.*list = array; });
  // The record did not take the new array, so nothing else would release it.
  if (!linked) TWArrayDispose(db.store(), db.schema().arrays, array);
  return linked;
}

std::optional<URL> directoryURLFrom(const Value& path) {
  if (!textOf(path).starts_with('/')) return std::nullopt;
  return URL::file(textOf(path), true);
}

}  // namespace quodra
