// The two ways of answering queries: from the database in this process, or by asking the daemon. Only the query context
// needs these. Any thread may use them.
#pragma once

#include <quodra/Query/QueryCache.h>

namespace quodra {

class _QDQueryResolving {
 public:
  virtual ~_QDQueryResolving() = default;

  // The results of each query, in their order. One failure here fails them all; a query that the daemon did not answer
  // has no entry, which is not a failure.
  virtual Result<PartialAnswers> _resolveQueries(std::span<const SharedQuery> queries,
                                                 const Connection* peer) const = 0;
  virtual Result<> _enumerateResolvedResultsOfQuery(const SharedQuery& query, const Connection* peer,
                                                    QueryYield yield) const = 0;
  // Null when answers are too cheap to be worth keeping.
  virtual _QDQueryCache* _queryCache() const { return nullptr; }
};

// Answers every query it is asked.
class _QDLocalQueryResolver final : public _QDQueryResolving {
 public:
  Result<PartialAnswers> _resolveQueries(std::span<const SharedQuery> queries, const Connection* peer) const override;
  Result<> _enumerateResolvedResultsOfQuery(const SharedQuery& query, const Connection* peer,
                                            QueryYield yield) const override;
};

// Answers here what needs no database and asks the daemon the rest. When the daemon cannot be reached, or does not
// answer, the queries it was asked have no entry: only this process's log tells why.
class _QDParlonQueryResolver final : public _QDQueryResolving {
 public:
  Result<PartialAnswers> _resolveQueries(std::span<const SharedQuery> queries, const Connection* peer) const override;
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
Result<PartialAnswers> completeAnswers(std::span<const SharedQuery> queries, PartialAnswers answers,
                                       FunctionRef<Result<PartialAnswers>(const std::vector<SharedQuery>&)> resolve);

}  // namespace quodra
