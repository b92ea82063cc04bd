// Puts what a new record owns into the store. It is a writer, as in QDDatabase.h.
//
// Each function gives none for a value that is absent or of the wrong kind, and from the first failure on. So a
// record is filled field by field, checked once, and after a failure released as a whole.
#pragma once

#include <quodra/Database/Bundles/BundleData.h>
#include <quodra/Database/QDDatabase.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

class QDRecordBuilder {
 public:
  explicit QDRecordBuilder(QDDatabase& db) : _db(db) {}

  [[nodiscard]] StringRef createStringFrom(const Value& string, Fold fold = Fold::No);
  [[nodiscard]] StringRef createString(std::string_view text, Fold fold = Fold::No);
  // None for no strings.
  [[nodiscard]] ArrayID createStringArray(std::span<const std::string> strings, Fold fold = Fold::No);
  [[nodiscard]] ArrayID createArray(std::span<const uint32_t> values = {});
  [[nodiscard]] PlistUnit createPlistFrom(const Value& dictionary);
  [[nodiscard]] PlistUnit createPlist(const Dictionary& dictionary);
  // The same for what _QDPlistCompact made of a dictionary that is not empty.
  [[nodiscard]] PlistUnit createCompactedPlist(ByteView compacted);
  [[nodiscard]] AliasUnit createAlias(ByteView bookmark);
  [[nodiscard]] AliasUnit createAlias(const std::optional<URL>& url);

  const Result<>& status() const { return _status; }

 private:
  template <class ID, class Make>
  ID create(Make make);

  QDDatabase& _db;
  Result<> _status;
};

// Strings that wait to be stored, each with the field that is to own it.
using PendingStrings = std::vector<std::pair<StringRef QDBundleData::*, Value>>;

// Makes `unit` one of the records that the bundle owns, creating the list if need be. Does nothing without a bundle.
Result<> appendToBundleList(QDDatabase& db, BundleUnit bundle, ArrayID QDBundleData::*list, UnitID unit);

// ---- Reading what goes into a record

// Empty for any other value.
inline std::string_view textOf(const Value& value) { return value.string() ? *value.string() : std::string_view(); }

// Nothing unless the value is an absolute path.
std::optional<URL> directoryURLFrom(const Value& path);

}  // namespace quodra
