/*
 * Empties a database's caches, or hands them on to another database. The caches in contents are
 * reached under the lock through _QDSchemaCacheWrite(), while the others are cleared directly.
 */
#include <quodra/Database/SchemaCache.h>

namespace quodra {
namespace {

template <class Map>
void moveUnlessEmpty(Map& from, Map& to) {
  // An empty source must not wipe out what the target has already gathered.
  if (!from.empty()) to = std::move(from);
}

}  // namespace

void _QDSchemaClearLocalizedCaches(const QDDatabase& db) {
  _QDSchemaCacheWrite(db, [](_QDSchemaCache& cache) {
    cache.bundleLocalizers.clear();
    cache.pluginLocalizers.clear();
    cache.displayNames.clear();
  });
  // Display names are kept in two places, and both depend on the language.
  db.cache().displayNames.clear();
}

void clearTypeCaches(const QDDatabase& db) {
  db.cache().conformance.clear();
  db.cache().typesByIdentifier.clear();
  db.cache().typeAnswers.clear();
  db.cache().conformanceAnswers.clear();
  for (std::atomic<TypeUnit>& slot : db.cache().wellKnownTypes) slot = TypeUnit();
}

void _QDSchemaClearAllCaches(const QDDatabase& db) {
  _QDSchemaCacheWrite(db, [](_QDSchemaCache& cache) { cache = {}; });
  clearTypeCaches(db);
  db.cache().bundlesByIdentifier.clear();
  db.cache().boundValues.clear();
  db.cache().displayNames.clear();
}

void _QDSchemaTransferCache(const QDDatabase& from, const QDDatabase& to) {
  // Taken out under one lock and put in under the other, so the two are never held together.
  _QDSchemaCache moved = _QDSchemaCacheWrite(from, [](_QDSchemaCache& cache) { return std::exchange(cache, {}); });
  _QDSchemaCacheWrite(to, [&](_QDSchemaCache& cache) {
    moveUnlessEmpty(moved.bundleLocalizers, cache.bundleLocalizers);
    moveUnlessEmpty(moved.pluginLocalizers, cache.pluginLocalizers);
    moveUnlessEmpty(moved.bundleNodes, cache.bundleNodes);
  });
  to.cache().conformance.copyFrom(from.cache().conformance);
}

}  // namespace quodra
