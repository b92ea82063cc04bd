// The two ways of answering queries: from the database in this process, or by asking the daemon. Only the query context
// needs these. Any thread may use them.
#pragma once

#include <quodra/Query/QueryCache.h>

namespace quodra {

class _QDQueryResolving {
 public:
  virtual ~_QDQueryResolving() = default;

  // The results of each query, in their order. One failure fails them all.
  virtual Result<std::vector<QueryResults>> _resolveQueries(std::span<const SharedQuery> queries,
                                                            const Connection* peer) const = 0;
  virtual Result<> _enumerateResolvedResultsOfQuery(const SharedQuery& query, const Connection* peer,
                                                    QueryYield yield) const = 0;
  // Null when answers are too cheap to be worth keeping.
  virtual _QDQueryCache* _queryCache() const { return nullptr; }
};

class _QDLocalQueryResolver final : public _QDQueryResolving {
 public:
  Result<std::vector<QueryResults>> _resolveQueries(std::span<const SharedQuery> queries,
                                                    const Connection* peer) const override;
  Result<> _enumerateResolvedResultsOfQuery(const SharedQuery& query, const Connection* peer,
                                            QueryYield yield) const override;
};

class _QDParlonQueryResolver final : public _QDQueryResolving {
 public:
  Result<std::vector<QueryResults>> _resolveQueries(std::span<const SharedQuery> queries,
                                                    const Connection* peer) const override;
  Result<> _enumerateResolvedResultsOfQuery(const SharedQuery& query, const Connection* peer,
                                            QueryYield yield) const override;
  _QDQueryCache* _queryCache() const override;

 private:
  // Nothing for each query that needs the database.
  Result<PartialAnswers> resolveWhatWeCanLocallyWithQueries(std::span<const SharedQuery> queries,
                                                            const Connection* peer) const;

  const _QDLocalQueryResolver _localResolver{};
};

// Has `resolve` answer, in one call, the queries that have no answer yet.
Result<std::vector<QueryResults>> completeAnswers(
    std::span<const SharedQuery> queries, PartialAnswers answers,
    FunctionRef<Result<std::vector<QueryResults>>(const std::vector<SharedQuery>&)> resolve);

}  // namespace quodra
