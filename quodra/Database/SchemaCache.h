// What is costly to work out from a database's records, kept beside it. Any thread that holds a context may use it.
#pragma once

#include <atomic>
#include <shared_mutex>
#include <unordered_map>

#include <quodra/Database/IdentifierCache.h>
#include <quodra/Database/QDDatabase.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Database/Strings.h>
#include <quodra/Database/Types/ConformanceCache.h>
#include <quodra/Database/Types/RankCache.h>
#include <quodra/Platform/Core/ReadMostlyMutex.h>
#include <quodra/Platform/Text/ASCII.h>

namespace quodra {

class _QDStringLocalizer;

struct _QDSchemaCache {
  using Localizers = std::unordered_map<uint64_t, std::shared_ptr<const _QDStringLocalizer>>;

  // What the disk says of bundles is kept for so many at the most, so that a device with many applications, each asked
  // about once, does not keep it for all of them. What makeRoomFor() drops is read from the disk again when needed.
  static constexpr size_t kKeptPerMap = 1024;
  Localizers bundleLocalizers;  // The unit in the low half of the key, the delegate in the high half.
  Localizers pluginLocalizers;
  std::unordered_map<BundleUnit, std::optional<FSNode>> bundleNodes;  // Nothing: the bundle was not found.

  // In a client: what the daemon gave as an application's display name, and for which languages.
  struct DisplayName {
    std::optional<std::vector<std::string>> languages;
    std::string text;
  };
  std::unordered_map<BundleUnit, DisplayName> displayNames;
};

// Before `key` goes into a full map of the cache, drops the entry of another key: the first in the buckets from the one
// that `key` hashes to, so that no key is favoured.
template <class Map>
void makeRoomFor(Map& map, const typename Map::key_type& key) {
  if (map.size() < _QDSchemaCache::kKeptPerMap || map.contains(key)) return;
  size_t bucket = map.bucket(key);
  while (map.bucket_size(bucket) == 0) bucket = (bucket + 1) % map.bucket_count();
  map.erase(map.begin(bucket)->first);
}

enum class WellKnownType : uint8_t { Application, LocalizableNameBundle, Data, Folder, Package, Device, Resolvable };
inline constexpr size_t kWellKnownTypeCount = 7;

struct GuardedSchemaCache {
  // The bundles' table is sized only where it is used, and may grow larger than the types', for a device with many
  // applications.
  GuardedSchemaCache(size_t typeCount, size_t bundleCount)
      : conformance(typeCount),
        typesByIdentifier(isDaemonClient() ? 0 : typeCount),
        typeAnswers(isDaemonClient() ? kTypeAnswersPerType * typeCount : 0),
        conformanceAnswers(isDaemonClient() ? typeCount : 0),
        boundValues(isDaemonClient() ? bundleCount : 0),
        displayNames(isDaemonClient() ? bundleCount : 0, kDisplayNameLinesSize),
        bundlesByIdentifier(isDaemonClient() ? bundleCount : 0) {}

  // Every lookup of an application's name reads the cache, from any number of threads.
  ReadMostlyMutex mutex;
  _QDSchemaCache contents;
  // The rest needs no lock.
  ConformanceCache conformance;
  TypeIdentifierCache typesByIdentifier;
  // Only where the snapshot never changes, a client's: its types by identifier and by tag, whether one type conforms to
  // another, by both identifiers, the values bound to a string of a binding table, by the table, and its bundles.
  static constexpr size_t kTypeAnswersPerType = 2;
  LineAnswerCache typeAnswers;
  LineAnswerCache conformanceAnswers;
  LineAnswerCache boundValues;
  // What the daemon gave as an application's display name, by its unit and languages, where that fits a line; the
  // others are in the contents' map. A lookup by identifier already reads pages all over the snapshot, so this table
  // is kept small enough not to add many more.
  static constexpr size_t kDisplayNameLinesSize = size_t{1} << 20;
  LineAnswerCache displayNames;
  RecordPlaceCache bundlesByIdentifier;
  // Only the daemon's writer fills it, as it binds types.
  RankCache ranks;
  // Indexed by WellKnownType; none until looked up.
  std::array<std::atomic<TypeUnit>, kWellKnownTypeCount> wellKnownTypes{};
};

// Both run `body` on the cache under its lock and return its result. The body must not use the cache again.
template <class Body>
auto _QDSchemaCacheRead(const QDDatabase& db, Body&& body) {
  const std::shared_lock lock(db.cache().mutex);
  return body(std::as_const(db.cache().contents));
}

template <class Body>
auto _QDSchemaCacheWrite(const QDDatabase& db, Body&& body) {
  const std::lock_guard lock(db.cache().mutex);
  return body(db.cache().contents);
}

// The localizer kept under `key`, or else the one from `make()`. That reads the disk, so it runs outside the lock.
template <class Make>
std::shared_ptr<const _QDStringLocalizer> cachedLocalizer(const QDDatabase& db,
                                                          _QDSchemaCache::Localizers _QDSchemaCache::*map, uint64_t key,
                                                          Make make) {
  auto localizer = _QDSchemaCacheRead(db, [&](const _QDSchemaCache& cache) {
    const auto entry = (cache.*map).find(key);
    return entry == (cache.*map).end() ? nullptr : entry->second;
  });
  if (localizer) return localizer;
  localizer = make();
  return _QDSchemaCacheWrite(db, [&](_QDSchemaCache& cache) {
    makeRoomFor(cache.*map, key);
    return (cache.*map).emplace(key, localizer).first->second;
  });
}

// The record remembered for `text` and `kind`, or else the one that `lookup()` finds, which is then remembered. The
// remembered string is in the store's spelling; when `text` is looked up case-folded that has no upper case, so one
// comparison that ignores case tells whether `text` would be looked up under it.
template <class Unit, class Lookup>
Unit rememberedRecord(const QDDatabase& db, IdentifierCache<Unit>& cache, std::string_view text, uint8_t kind,
                      Fold fold, Lookup lookup) {
  const std::optional<Unit> remembered = cache.find(text, kind, [&](StringRef string) {
    const StringCharacters characters = stringCharacters(db, string);
    return characters == text || (fold == Fold::Yes && equalIgnoringASCIICase(characters, text));
  });
  if (remembered) return *remembered;
  const typename IdentifierCache<Unit>::Entry found = lookup();
  cache.remember(text, found, kind);
  return found.unit;
}

inline std::atomic<TypeUnit>& wellKnownTypeSlot(const QDDatabase& db, WellKnownType type) {
  return db.cache().wellKnownTypes[static_cast<size_t>(type)];
}

void _QDSchemaClearLocalizedCaches(const QDDatabase& db);
// The conformance answers, the types found by identifier and the well-known types.
void clearTypeCaches(const QDDatabase& db);
void _QDSchemaClearAllCaches(const QDDatabase& db);

// Moves the maps that are not empty to a database with the same records.
void _QDSchemaTransferCache(const QDDatabase& from, const QDDatabase& to);

}  // namespace quodra
