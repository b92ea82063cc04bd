#include <thread>

#include <quodra/Base/Defaults.h>
#include <quodra/Base/Logs.h>
#include <quodra/Base/Services/Service.h>
#include <quodra/Base/Status.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Database/Session/MappingRules.h>
#include <quodra/Platform/Log/Format.h>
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

// A sandboxed application is not answered every question, and to its caller a refused question looks like one that has
// no answer. So this process's own log tells them apart. The questions are described only then: every question of a
// sandboxed process comes this way.
void noteRefusal(const Error& error, const std::vector<SharedQuery>& queries) {
  if (!error.is(Status::NotPermitted)) return;
  const std::string asked = queries.size() == 1 ? format("%@", queries.front()) : format("%@", queries);
  QD_LOG_ERROR(kDefaultLog, "The registry refused %@ to this process, which is sandboxed as an application: %@", asked,
               error);
}

Result<Answers> sendWithRetries(const std::vector<SharedQuery>& queries, bool legacy) {
  for (int retries = 0;; ++retries) {
    Result<Answers> answers = _QDDReadService.call(messages::resolveQueries, queries, legacy);
    if (answers || !isBrokenConnection(answers.error())) {
      if (retries > 0) QD_LOG_DEBUG(kDefaultLog, "Got result for query with attempt %d", retries);
      if (!answers) {
        QD_LOG_ERROR(kDefaultLog, "No results found for query: %@", queries);
        noteRefusal(answers.error(), queries);
      }
      return answers;
    }
    QD_LOG_ERROR(kDefaultLog, "Error fetching database info from qdd: %@", answers.error());
    // The last attempt is followed by its pause and its log like the others.
    std::this_thread::sleep_for(kPauseBetweenAttempts);
    QD_LOG_ERROR(kDefaultLog, "Re-trying failed parlon message to qdd: %{public}@", answers.error());
    if (retries + 1 == kAttempts) return answers;
  }
}

// The results of each of the queries, or nothing when the daemon gave no answer that can be used: the logs are its only
// trace.
std::optional<Answers> askDaemon(const std::vector<SharedQuery>& queries, bool legacy) {
  Result<Answers> reply = sendWithRetries(queries, legacy);
  if (!reply) return std::nullopt;
  if (reply->size() != queries.size()) {
    QD_LOG_ERROR(kDefaultLog, "No results found for query: %@", queries);
    return std::nullopt;
  }
  for (size_t i = 0; i < queries.size(); ++i) {
    std::erase_if((*reply)[i],
                  [&](const SharedQueryResult& result) { return !queries[i]->admitsRemoteResult(*result); });
  }
  return std::move(*reply);
}

void requireClient() {
  QD_ASSERT(!_QDDefaults::sharedInstance().isServer(),
            "Hit the client-side query resolution codepath from within qdd! This is a serious bug! Please file a "
            "tavrick against Quodra.");
}

}  // namespace

Result<PartialAnswers> completeAnswers(std::span<const SharedQuery> queries, PartialAnswers known,
                                       FunctionRef<Result<PartialAnswers>(const std::vector<SharedQuery>&)> resolve) {
  std::vector<SharedQuery> open;
  for (size_t i = 0; i < queries.size(); ++i) {
    if (!known[i]) open.push_back(queries[i]);
  }
  if (open.empty()) return known;
  PartialAnswers resolved = QD_TRY(resolve(open));

  auto next = resolved.begin();
  for (std::optional<QueryResults>& results : known) {
    if (!results) results = std::move(*next++);
  }
  return known;
}

Result<PartialAnswers> _QDLocalQueryResolver::_resolveQueries(std::span<const SharedQuery> queries,
                                                              const Connection* peer) const {
  PartialAnswers answers;
  for (const SharedQuery& query : queries) answers.emplace_back(QD_TRY(collect(*this, query, peer)));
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
  requireClient();
  PartialAnswers answers(queries.size());
  for (size_t i = 0; i < queries.size(); ++i) {
    if (queries[i]->_canResolveLocallyWithoutMappingDatabase())
      answers[i] = QD_TRY(collect(_localResolver, queries[i], peer));
  }
  return answers;
}

// Only a local failure fails the call. Once the local part is done there is always an answer, and what the daemon did
// not answer is missing from it.
Result<PartialAnswers> _QDParlonQueryResolver::_resolveQueries(std::span<const SharedQuery> queries,
                                                               const Connection* peer) const {
  const bool legacy =
      std::any_of(queries.begin(), queries.end(), [](const SharedQuery& query) { return query->isLegacy(); });
  PartialAnswers local = QD_TRY(resolveWhatWeCanLocallyWithQueries(queries, peer));
  return completeAnswers(queries, std::move(local), [&](const std::vector<SharedQuery>& open) {
    PartialAnswers answers(open.size());
    if (std::optional<Answers> reply = askDaemon(open, legacy))
      std::move(reply->begin(), reply->end(), answers.begin());
    return answers;
  });
}

// A query without an answer yields nothing. One query is the common case, of every sandboxed lookup, and is answered as
// _resolveQueries() would answer it, without its lists of partial answers.
Result<> _QDParlonQueryResolver::_enumerateResolvedResultsOfQuery(const SharedQuery& query, const Connection* peer,
                                                                  QueryYield yield) const {
  requireClient();
  QueryResults results;
  if (query->_canResolveLocallyWithoutMappingDatabase()) {
    results = QD_TRY(collect(_localResolver, query, peer));
  } else {
    std::optional<Answers> reply = askDaemon({query}, query->isLegacy());
    if (!reply) return {};
    results = std::move(reply->front());
  }
  for (SharedQueryResult& result : results) {
    if (!yield(std::move(result))) break;
  }
  return {};
}

// A process has one remote resolver. One that never uses its cache is spared the registrations that it needs.
_QDQueryCache* _QDParlonQueryResolver::_queryCache() const { return &_QDQueryCache::sharedCache(); }

}  // namespace quodra
