// Remembers what the daemon answered, until the database changes or memory runs short. Equal results share one object.
// Any thread may use it.
#pragma once

#include <unordered_map>
#include <unordered_set>

#include <quodra/Platform/Notifications/MemoryPressure.h>
#include <quodra/Query/Query.h>

namespace quodra {

class _QDQueryCache {
 public:
  // Names the state of the database in which a lookup was made.
  using Epoch = uint64_t;

  struct Lookup {
    PartialAnswers results;
    Epoch epoch;
  };

  _QDQueryCache();
  ~_QDQueryCache();
  static _QDQueryCache& sharedCache();

  Lookup cachedQueryResultsForQueries(std::span<const SharedQuery> queries);
  // Stores what was fetched after the lookup that gave `epoch`, unless a change has come since: the answer may be from
  // before it.
  void cacheAndUniquifyQueryResults(const SharedQuery& query, QueryResults results, Epoch epoch);
  void clearCache();

 private:
  struct ByValue {
    size_t operator()(const auto& object) const { return object->hash(); }
    bool operator()(const auto& a, const auto& b) const { return a->isEqual(*b); }
  };

  const Queue _queue = Queue::concurrent("com.zorvel.quodra.QDQueryCache.queue");
  const NotificationCheck _databaseChangeToken;
  Epoch _epoch = 0;  // Of the contents.
  std::unordered_map<SharedQuery, QueryResults, ByValue, ByValue> _cache;
  std::unordered_set<SharedQueryResult, ByValue, ByValue> _uniqueObjects;
  MemoryPressureSource _memPressureSource;
};

}  // namespace quodra
