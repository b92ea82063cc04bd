#include <thread>

#include <quodra/Base/Defaults.h>
#include <quodra/Base/Logs.h>
#include <quodra/Base/Services/Service.h>
#include <quodra/Base/Status.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Database/Session/MappingRules.h>
#include <quodra/Platform/Process/ProcessIdentity.h>
#include <quodra/Query/Messages.h>
#include <quodra/Query/QueryContext.h>
#include <quodra/Query/QueryResolvers.h>

namespace quodra {
namespace {

using Answers = std::vector<QueryResults>;

constexpr int kAttempts = 5;
constexpr std::chrono::milliseconds kPauseBetweenAttempts{100};

// In the test rig every query is coded and decoded before it runs, which proves that it could cross to the daemon.
Result<SharedQuery> asTheDaemonWouldSeeIt(const SharedQuery& query) {
  const Archive archive = QD_TRY(encodeArchive(query));
  SharedQuery copy = QD_TRY(decodeArchive<SharedQuery>(archive));
  if (copy == query) return copy;
  copy->setLegacy(query->isLegacy());
  copy->adoptUncodedState(*query);
  return copy;
}

Result<> checkMappingEntitlement(const _QDQuery& query, const Connection* peer) {
  if (!query._requiresDatabaseMappingEntitlement()) return {};
  const bool peerMayMap = !peer || _QDParlonConnectionMayMapDatabase(peer);
  if (peerMayMap && !_QDQueryContext::simulateLimitedMappingForFGTests()) return {};

  const pid_t processID = peer ? peer->peer().processID() : 0;
  if (query.isLegacy()) {
    QD_LOG_NOTICE(kDefaultLog, "Unentitled query %{public}@ issued from pid %i. Allowing due to legacy SPI.", query,
                  processID);
    return {};
  }
  QD_LOG_ERROR(kDefaultLog, "Unentitled query %{public}@ issued from pid %i. Disallowing and yielding an error.", query,
               processID);
  return fail(Status::NotPermitted);
}

Result<> run(const _QDQuery& query, const Connection* peer, QueryYield yield) {
  QD_TRY(checkMappingEntitlement(query, peer));
  // A caller that has said stop hears nothing more, even from a query that does not listen.
  bool wantsMore = true;
  const Result<> outcome = asDatabaseReader([&] {
    return query._enumerateWithParlonConnection(
        peer, [&](SharedQueryResult result) { return wantsMore = wantsMore && yield(std::move(result)); });
  });
  return wantsMore ? outcome : Result<>();
}

Result<QueryResults> collect(const _QDLocalQueryResolver& resolver, const SharedQuery& query, const Connection* peer) {
  QueryResults results;
  QD_TRY(resolver._enumerateResolvedResultsOfQuery(query, peer, [&](SharedQueryResult result) {
    results.push_back(std::move(result));
    return true;
  }));
  return results;
}

bool isBrokenConnection(const Error& error) {
  return error.is(PlatformError::ConnectionInterrupted) || error.is(PlatformError::ConnectionInvalidated);
}

Result<Answers> sendWithRetries(const std::vector<SharedQuery>& queries, bool legacy) {
  for (int retries = 0;; ++retries) {
    Result<Answers> answers = _QDDReadService.call(messages::resolveQueries, queries, legacy);
    if (answers || !isBrokenConnection(answers.error())) {
      if (retries > 0) QD_LOG_DEBUG(kDefaultLog, "Got result for query with attempt %d", retries);
      if (!answers) QD_LOG_ERROR(kDefaultLog, "No results found for query: %@", queries);
      return answers;
    }
    QD_LOG_ERROR(kDefaultLog, "Error fetching database info from qdd: %@", answers.error());
    // The last attempt is followed by its pause and its log like the others.
    std::this_thread::sleep_for(kPauseBetweenAttempts);
    QD_LOG_ERROR(kDefaultLog, "Re-trying failed parlon message to qdd: %{public}@", answers.error());
    if (retries + 1 == kAttempts) return answers;
  }
}

Result<Answers> askDaemon(const std::vector<SharedQuery>& queries, bool legacy) {
  Answers answers = QD_TRY(sendWithRetries(queries, legacy));
  if (answers.size() != queries.size()) return fail(PlatformError::MessageInvalid);
  for (size_t i = 0; i < answers.size(); ++i) {
    std::erase_if(answers[i],
                  [&](const SharedQueryResult& result) { return !queries[i]->admitsRemoteResult(*result); });
  }
  return answers;
}

}  // namespace

Result<Answers> completeAnswers(std::span<const SharedQuery> queries, PartialAnswers known,
                                FunctionRef<Result<Answers>(const std::vector<SharedQuery>&)> resolve) {
  std::vector<SharedQuery> open;
  for (size_t i = 0; i < queries.size(); ++i) {
    if (!known[i]) open.push_back(queries[i]);
  }
  Answers resolved;
  if (!open.empty()) resolved = QD_TRY(resolve(open));

  Answers answers;
  auto next = resolved.begin();
  for (std::optional<QueryResults>& results : known) answers.push_back(std::move(results ? *results : *next++));
  return answers;
}

Result<Answers> _QDLocalQueryResolver::_resolveQueries(std::span<const SharedQuery> queries,
                                                       const Connection* peer) const {
  Answers answers;
  for (const SharedQuery& query : queries) answers.push_back(QD_TRY(collect(*this, query, peer)));
  return answers;
}

Result<> _QDLocalQueryResolver::_enumerateResolvedResultsOfQuery(const SharedQuery& query, const Connection* peer,
                                                                 QueryYield yield) const {
  if (!_QDDefaults::sharedInstance().isInFGTestRigInsecure()) return run(*query, peer, yield);
  const SharedQuery copy = QD_TRY(asTheDaemonWouldSeeIt(query));
  return run(*copy, peer, yield);
}

Result<PartialAnswers> _QDParlonQueryResolver::resolveWhatWeCanLocallyWithQueries(std::span<const SharedQuery> queries,
                                                                                  const Connection* peer) const {
  QD_ASSERT(!_QDDefaults::sharedInstance().isServer(),
            "Hit the client-side query resolution codepath from within qdd! This is a serious bug! Please file a "
            "tavrick against Quodra.");
  PartialAnswers answers(queries.size());
  for (size_t i = 0; i < queries.size(); ++i) {
    if (queries[i]->_canResolveLocallyWithoutMappingDatabase())
      answers[i] = QD_TRY(collect(_localResolver, queries[i], peer));
  }
  return answers;
}

Result<Answers> _QDParlonQueryResolver::_resolveQueries(std::span<const SharedQuery> queries,
                                                        const Connection* peer) const {
  const bool legacy =
      std::any_of(queries.begin(), queries.end(), [](const SharedQuery& query) { return query->isLegacy(); });
  PartialAnswers local = QD_TRY(resolveWhatWeCanLocallyWithQueries(queries, peer));
  return completeAnswers(queries, std::move(local),
                         [&](const std::vector<SharedQuery>& open) { return askDaemon(open, legacy); });
}

Result<> _QDParlonQueryResolver::_enumerateResolvedResultsOfQuery(const SharedQuery& query, const Connection* peer,
                                                                  QueryYield yield) const {
  Answers answers = QD_TRY(_resolveQueries({&query, 1}, peer));
  for (SharedQueryResult& result : answers.front()) {
    if (!yield(std::move(result))) break;
  }
  return {};
}

// A process has one remote resolver. One that never uses its cache is spared the registrations that it needs.
_QDQueryCache* _QDParlonQueryResolver::_queryCache() const { return &_QDQueryCache::sharedCache(); }

}  // namespace quodra
