/*
 * Holds answers for one state of the database at a time. A lookup takes the current stamp and
 * reads under the queue; a store brings that stamp back, runs as a barrier, and is dropped if the
 * database has changed in between.
 */
#include <quodra/Base/Defaults.h>
#include <quodra/Query/QueryCache.h>

namespace quodra {

_QDQueryCache::_QDQueryCache()
    : _databaseChangeToken(_QDDefaults::databaseUpdateNotificationName()),
      _memPressureSource(_queue, [this](MemoryPressure) { clearCache(); }) {}

_QDQueryCache::~_QDQueryCache() {
  _memPressureSource.cancel();
  _queue.syncBarrier([] {});  // For a handler that has started.
}

_QDQueryCache& _QDQueryCache::sharedCache() {
  static auto& cache = *new _QDQueryCache;
  return cache;
}

_QDQueryCache::Lookup _QDQueryCache::cachedQueryResultsForQueries(std::span<const SharedQuery> queries) {
  Lookup lookup{PartialAnswers(queries.size()), _databaseChangeToken.stamp()};
  _queue.sync([&] {
    // Contents from another state count as misses, and stay until a store or a clearing removes
    // them.
    if (lookup.epoch != _epoch) return;
    for (size_t i = 0; i < queries.size(); ++i) {
      if (const auto entry = _cache.find(queries[i]); entry != _cache.end()) lookup.results[i] = entry->second;
    }
  });
  return lookup;
}

void _QDQueryCache::cacheAndUniquifyQueryResults(const SharedQuery& query, QueryResults results, Epoch epoch) {
  if (!query->_shouldCacheResolvedResults()) return;
  _queue.syncBarrier([&] {
    if (epoch != _databaseChangeToken.stamp()) return;
    if (std::exchange(_epoch, epoch) != epoch) clearCache();
    // insert() returns the equal object already held, if there is one, so this answer then points
    // to that and its own duplicate is released.
    for (SharedQueryResult& result : results) result = *_uniqueObjects.insert(result).first;
    _cache.insert_or_assign(query, std::move(results));
  });
}

void _QDQueryCache::clearCache() {
  _queue.syncBarrier([this] {
    _cache.clear();
    _uniqueObjects.clear();
  });
}

}  // namespace quodra
