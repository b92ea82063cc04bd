/*
 * Routes queries to the resolver picked when the context is made, and puts the cache in front of
 * it for batches. A batch takes what the cache holds, sends the rest to the resolver together,
 * stores the new answers and returns both in the order asked.
 */
#include <cstdlib>

#include <quodra/Base/Defaults.h>
#include <quodra/Base/Status.h>
#include <quodra/Database/Session/MappingRules.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Query/QueryContext.h>
#include <quodra/Query/QueryResolvers.h>

namespace quodra {
namespace {

constexpr const char* kSimulationVariable = "QD_SIMULATE_LIMITED_MAPPING_FOR_FGTESTS";

std::unique_ptr<const _QDQueryResolving> chooseResolver() {
  if (_QDCurrentProcessMayMapDatabase()) return std::make_unique<_QDLocalQueryResolver>();
  return std::make_unique<_QDParlonQueryResolver>();
}

}  // namespace

_QDQueryContext::_QDQueryContext() : _resolver(chooseResolver()) {}
// Defined here because the header only declares _QDQueryResolving, and the unique_ptr needs the
// full type to delete it.
_QDQueryContext::~_QDQueryContext() = default;

const _QDQueryContext& _QDQueryContext::defaultContext() {
  // Never destroyed, so threads still running at exit can go on using it.
  static const auto& context = *new _QDQueryContext;
  return context;
}

Result<> _QDQueryContext::enumerateResolvedResultsOfQuery(const SharedQuery& query, QueryYield yield) const {
  return _resolver->_enumerateResolvedResultsOfQuery(query, nullptr, yield);
}

Result<PartialAnswers> _QDQueryContext::resolveQueries(std::span<const SharedQuery> queries,
                                                       QueryCachingStrategy strategy, const Connection* peer) const {
  if (queries.empty()) return fail(Status::BadParameter);
  // Default and UseCache act alike; either way a resolver without a cache is asked directly.
  _QDQueryCache* cache = strategy == QueryCachingStrategy::NoCache ? nullptr : _resolver->_queryCache();
  if (!cache) return _resolver->_resolveQueries(queries, peer);

  _QDQueryCache::Lookup lookup = cache->cachedQueryResultsForQueries(queries);
  // Of three queries with only the second cached, `open` holds the first and third, and
  // completeAnswers() puts their answers into the gaps at 0 and 2.
  return completeAnswers(queries, std::move(lookup.results),
                         [&](const std::vector<SharedQuery>& open) -> Result<PartialAnswers> {
                           PartialAnswers answers = QD_TRY(_resolver->_resolveQueries(open, peer));
                           // Only what was answered: a query without an answer is asked again next time.
                           for (size_t i = 0; i < open.size(); ++i) {
                             // The epoch dates from the lookup, before the resolver was asked, so
                             // a change during the call keeps a possibly stale answer out of the
                             // cache. The results are copied, since `answers` is still to be
                             // returned.
                             if (answers[i]) cache->cacheAndUniquifyQueryResults(open[i], *answers[i], lookup.epoch);
                           }
                           return answers;
                         });
}

void _QDQueryContext::clearCaches() const {
  if (_QDQueryCache* cache = _resolver->_queryCache()) cache->clearCache();
}

std::string _QDQueryContext::debugDescription() const {
  const bool isRemote = dynamic_cast<const _QDParlonQueryResolver*>(_resolver.get());
  return format("<%@ %p> { Parlon: %@ }", "_QDQueryContext", this, isRemote ? "yes" : "no");
}

bool _QDQueryContext::simulateLimitedMappingForFGTests() {
  if (!_QDDefaults::sharedInstance().isInFGTestRigInsecure()) return false;
  const char* value = std::getenv(kSimulationVariable);
  // Only a number other than zero turns this on: "1" does, while "0", "yes" and an unset variable
  // do not.
  return value && std::atoi(value) != 0;
}

void _QDQueryContext::setSimulateLimitedMappingForFGTests(bool simulate) {
  if (_QDDefaults::sharedInstance().isInFGTestRigInsecure()) ::setenv(kSimulationVariable, simulate ? "1" : "0", true);
}

}  // namespace quodra
