// Puts what a new record owns into the store. It is a writer, as in QDDatabase.h.
//
// Each function gives none for a value that is absent or of the wrong kind, and also when it fails. The first failure
// is kept, so a record is filled field by field, checked once, and after a failure released as a whole.
#pragma once

#include <quodra/Database/Bundles/BundleData.h>
#include <quodra/Database/QDDatabase.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

// Collects the outcomes of steps that all run, whatever became of the earlier ones.
class FirstFailure {
 public:
  template <class T>
  void note(const Result<T>& outcome) {
    if (_status && !outcome) _status = outcome.status();
  }
  const Result<>& status() const { return _status; }

 private:
  Result<> _status;
};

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
  [[nodiscard]] AliasUnit createAlias(ByteView bookmark);
  [[nodiscard]] AliasUnit createAlias(const std::optional<URL>& url);

  const Result<>& status() const { return _failure.status(); }

 private:
  template <class ID>
  ID noted(const Result<ID>& outcome) {
    _failure.note(outcome);
    return outcome.value_or(ID());
  }

  QDDatabase& _db;
  FirstFailure _failure;
};

// Makes `unit` one of the records that the bundle owns, creating the list if need be. Does nothing without a bundle.
Result<> appendToBundleList(QDDatabase& db, BundleUnit bundle, ArrayID QDBundleData::*list, UnitID unit);

// ---- Reading what goes into a record

// Empty for any other value.
inline std::string_view textOf(const Value& value) { return value.string() ? *value.string() : std::string_view(); }

// Nothing unless the value is an absolute path.
std::optional<URL> directoryURLFrom(const Value& path);

// The identifiers of the system's own bundles begin with this.
inline constexpr std::string_view kZorvelIdentifierPrefix = "com.zorvel.";

}  // namespace quodra
