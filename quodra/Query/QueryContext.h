// Answers queries, and hides where the answer comes from: this process's snapshot if it may map the database, else the
// daemon. Any thread may use it; a call that goes to the daemon blocks until the reply is there.
#pragma once

#include <quodra/Query/Query.h>

namespace quodra {

class _QDQueryResolving;

enum class QueryCachingStrategy : unsigned {
  Default,  // Use the cache if there is one, which is when answers come from the daemon.
  NoCache,
  UseCache,
};

class QD_EXPORT _QDQueryContext {
 public:
  static const _QDQueryContext& defaultContext();

  // Never cached. Results that were yielded before a failure stand. A query that the daemon did not answer yields
  // nothing and fails nothing.
  Result<> enumerateResolvedResultsOfQuery(const SharedQuery& query, QueryYield yield) const;

  // The results of each query, in their order, in one message at most. A query that fails here fails them all, and no
  // queries at all are a BadParameter. A query that the daemon did not answer, because it refused or could not be
  // reached, has no entry and fails nothing. The daemon passes the client that it answers as `peer`.
  Result<PartialAnswers> resolveQueries(std::span<const SharedQuery> queries,
                                        QueryCachingStrategy strategy = QueryCachingStrategy::Default,
                                        const Connection* peer = nullptr) const;

  void clearCaches() const;
  std::string debugDescription() const;

  // In the test rig only: treat this process as one that may not map the database.
  static bool simulateLimitedMappingForFGTests();
  static void setSimulateLimitedMappingForFGTests(bool simulate);

 private:
  _QDQueryContext();
  ~_QDQueryContext();

  const std::unique_ptr<const _QDQueryResolving> _resolver;
};

// The results of `query` that are of class T.
template <class T>
Result<std::vector<std::shared_ptr<T>>> resultsOfQuery(const SharedQuery& query) {
  std::vector<std::shared_ptr<T>> results;
  QD_TRY(_QDQueryContext::defaultContext().enumerateResolvedResultsOfQuery(query, [&](SharedQueryResult result) {
    if (auto typed = std::dynamic_pointer_cast<T>(std::move(result))) results.push_back(std::move(typed));
    return true;
  }));
  return results;
}

// The first of those; null when there is none.
template <class T>
Result<std::shared_ptr<T>> firstResultOfQuery(const SharedQuery& query) {
  std::shared_ptr<T> first;
  QD_TRY(_QDQueryContext::defaultContext().enumerateResolvedResultsOfQuery(query, [&](SharedQueryResult result) {
    first = std::dynamic_pointer_cast<T>(std::move(result));
    return !first;
  }));
  return first;
}

}  // namespace quodra
