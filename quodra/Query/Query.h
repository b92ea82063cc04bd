// A question about the registry, put as an object so that it can be answered here or sent to the daemon. Hand it to
// _QDQueryContext. Once it is shared a query does not change, and any thread may use it.
#pragma once

#include <optional>

#include <quodra/Platform/Core/FunctionRef.h>
#include <quodra/Query/QueryResult.h>

namespace quodra {

class Connection;

// Takes one result, never null, and returns whether it wants more.
using QueryYield = FunctionRef<bool(SharedQueryResult)>;

class QD_EXPORT _QDQuery : public Codable {
 public:
  QD_CODABLE;
  void encodeWithCoder(Encoder&) const override {}

  // A legacy query comes from a deprecated entry point, and is answered even for a peer that may not map the database.
  // The flag is not coded. It counts in equality, so set it before the query is shared.
  bool isLegacy() const { return _legacy; }
  void setLegacy(bool legacy);

  // By class, legacy flag and parameters.
  bool isEqual(const _QDQuery& other) const;
  size_t hash() const;
  virtual std::string description() const;

  // ---- What a resolver asks of a query

  // Works out the results. `peer` is the client for which the daemon does so, and null when a process asks for itself.
  virtual Result<> _enumerateWithParlonConnection(const Connection* peer, QueryYield yield) const;

  virtual bool _canResolveLocallyWithoutMappingDatabase() const { return false; }
  virtual bool _shouldCacheResolvedResults() const { return true; }
  // Whether the answer is only for peers that could have read it from the database themselves.
  virtual bool _requiresDatabaseMappingEntitlement() const { return false; }

  // For a query with a condition that cannot be coded: the first applies it to what the daemon answered, and the second
  // takes it over from the query, of the same class, that this one was decoded from.
  virtual bool admitsRemoteResult(const _QDQueryResult&) const { return true; }
  virtual void adoptUncodedState(const _QDQuery&) {}

 protected:
  _QDQuery() = default;

  // `other` is of this very class.
  virtual bool hasSameParameters(const _QDQuery& /*other*/) const { return true; }
  virtual size_t hashOfParameters() const { return 0; }

 private:
  bool _legacy = false;
};

using SharedQuery = std::shared_ptr<_QDQuery>;

// For each of some queries, in their order, the results if there is an answer for it. A query that has run has one,
// possibly empty; one that the daemon did not answer has none.
using PartialAnswers = std::vector<std::optional<QueryResults>>;

}  // namespace quodra
