#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <thread>

#include <quodra/Base/Services/Service.h>
#include <quodra/Database/QDDatabase.h>
#include <quodra/Platform/Messages/Interface.h>
#include <quodra/Platform/Messages/Listener.h>
#include <quodra/Platform/Messages/ServiceSocket.h>
#include <quodra/Query/Messages.h>
#include <quodra/Query/QueryCache.h>
#include <quodra/Query/QueryContext.h>
#include <tests/Support/ChildProcess.h>
#include <tests/Support/Daemon.h>
#include <tests/Support/LogCapture.h>
#include <tests/Support/Testing.h>

namespace quodra::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// How often this process has described a query: only a refusal is worth the words.
int descriptions = 0;

// Answers its name and how many queries this process has run. The name also says how it is to be treated.
class NamedQuery final : public _QDQuery {
 public:
  std::string description() const override {
    ++descriptions;
    return _name;
  }
  QD_CODABLE;
  explicit NamedQuery(std::string name) : _name(std::move(name)) {}
  explicit NamedQuery(Decoder& decoder) : _name(decoder.require<std::string>("name")) {}
  void encodeWithCoder(Encoder& encoder) const override { encoder.encode("name", _name); }

  Result<> _enumerateWithParlonConnection(const Connection* peer, QueryYield yield) const override {
    static int runs = 0;
    if (_name.ends_with("failing")) return fail(Status::NoRecord);
    yield(std::make_shared<_QDQueryResultWithPropertyList>(format("%@ %@ %d", _name, peer ? "there" : "here", ++runs)));
    return {};
  }
  bool _canResolveLocallyWithoutMappingDatabase() const override { return _name.starts_with("local"); }
  bool _shouldCacheResolvedResults() const override { return _name != "uncached"; }
  bool _requiresDatabaseMappingEntitlement() const override { return _name == "guarded"; }

 private:
  bool hasSameParameters(const _QDQuery& other) const override {
    return _name == static_cast<const NamedQuery&>(other)._name;
  }
  const std::string _name;
};
QD_DEFINE_CODABLE(NamedQuery, _QDQuery);

constexpr const char* kNoAnswer = "no answer";

// Each query's result, or kNoAnswer.
Result<std::vector<std::string>> ask(const std::vector<std::string>& names, bool legacy = false) {
  std::vector<SharedQuery> queries;
  for (const std::string& name : names) queries.emplace_back(std::make_shared<NamedQuery>(name))->setLegacy(legacy);
  std::vector<std::string> answers;
  for (const std::optional<QueryResults>& results : QD_TRY(_QDQueryContext::defaultContext().resolveQueries(queries))) {
    if (!results) answers.emplace_back(kNoAnswer);
    for (const SharedQueryResult& result : results.value_or(QueryResults())) {
      answers.push_back(dynamic_cast<_QDQueryResultWithPropertyList&>(*result).propertyList().description());
    }
  }
  return answers;
}

Listener serveQueries() {
  registerCodableClasses({&NamedQuery::kClass});
  Listener listener = must(Listener::bind(_QDDReadService.serviceName()));
  listener.resume([](const std::shared_ptr<Connection>& connection) {
    Interface<Connection> interface;
    interface.on(messages::resolveQueries, [](Connection& peer, const std::vector<SharedQuery>& queries, bool legacy) {
      for (const SharedQuery& query : queries) query->setLegacy(legacy);
      return messages::resolveQueriesReply(
          _QDQueryContext::defaultContext().resolveQueries(queries, QueryCachingStrategy::Default, &peer));
    });
    connection->setExportedObject(interface.boundTo(connection));
    return true;
  });
  return listener;
}

TEST(QueryContext, AMappingProcessAnswersItselfEveryTime) {
  EXPECT_THAT(must(ask({"a", "guarded", "a"})), ElementsAre("a here 1", "guarded here 2", "a here 3"));
  EXPECT_FAILS(ask({"a", "failing"}), Status::NoRecord);
  EXPECT_FAILS(ask({}), Status::BadParameter);
}

TEST(QueryContext, AnApplicationAsksTheDaemonOnceUntilTheDatabaseChanges) {
  const Daemon platformd("platformd");
  const Listener listener = serveQueries();
  ChildProcess application(sandboxed(), [] {
    EXPECT_THAT(must(ask({"a", "local", "uncached"})), ElementsAre("a there 1", "local here 1", "uncached there 2"));
    EXPECT_THAT(must(ask({"uncached", "b", "a"})), ElementsAre("uncached there 3", "b there 4", "a there 1"));
    parent().signal();
    parent().wait();
    EXPECT_THAT(must(ask({"a"})), ElementsAre("a there 5"));
    EXPECT_EQ(descriptions, 0) << "an answered question is described for nothing";
    const LogCapture log;
    // A refusal is no answer rather than a failure; only this process's log says why.
    EXPECT_THAT(must(ask({"guarded"})), ElementsAre(kNoAnswer));
    EXPECT_TRUE(log.contains("The registry refused guarded to this process")) << log.text();
    EXPECT_THAT(must(ask({"local", "guarded", "b"})), ElementsAre("local here 2", kNoAnswer, kNoAnswer));
    EXPECT_THAT(must(resultsOfQuery<_QDQueryResult>(std::make_shared<NamedQuery>("guarded"))), IsEmpty());
    EXPECT_THAT(must(ask({"guarded"}, true)), ElementsAre("guarded there 6"));
    EXPECT_THAT(must(ask({"b"})), ElementsAre("b there 7")) << "a refused set is not kept as answered";
  });
  ASSERT_TRUE(application.wait());
  _QDDatabaseCommit();
  application.signal();
}

// Without a daemon only the local part is answered, and what was not answered is asked again once it is there.
TEST(QueryContext, ADaemonThatIsNotThereLeavesOnlyTheLocalAnswers) {
  const Daemon platformd("platformd");
  std::optional<Listener> listener;
  ChildProcess application(sandboxed(), [] {
    EXPECT_THAT(must(ask({"local", "a"})), ElementsAre("local here 1", kNoAnswer));
    EXPECT_THAT(must(resultsOfQuery<_QDQueryResult>(std::make_shared<NamedQuery>("a"))), IsEmpty());
    EXPECT_FAILS(ask({"a", "local failing"}), Status::NoRecord) << "a local failure is still one";
    parent().signal();
    parent().wait();
    EXPECT_THAT(must(ask({"a", "local"})), ElementsAre("a there 1", "local here 1"));
  });
  ASSERT_TRUE(application.wait());
  listener.emplace(serveQueries());
  application.signal();
}

// Takes every connection to a service and drops it once a message has arrived, as a daemon would that crashed on each
// request: the client sees each call interrupted.
class DroppingService {
 public:
  explicit DroppingService(std::string_view name)
      : _socket(must(ServiceSocket::bind(name))), _stop(::eventfd(0, EFD_CLOEXEC)), _thread([this] { serve(); }) {}
  ~DroppingService() {
    const uint64_t one = 1;
    EXPECT_EQ(::write(_stop.get(), &one, sizeof one), ssize_t{sizeof one});
    _thread.join();
  }

 private:
  void serve() {
    for (;;) {
      std::array<pollfd, 2> waits{{{_socket.descriptor(), POLLIN, 0}, {_stop.get(), POLLIN, 0}}};
      if (::poll(waits.data(), waits.size(), -1) < 0 || waits[1].revents) return;
      if (const Result<FileDescriptor> client = _socket.accept()) {
        pollfd message{client->get(), POLLIN, 0};
        EXPECT_EQ(::poll(&message, 1, -1), 1);
      }
    }
  }

  ServiceSocket _socket;
  FileDescriptor _stop;
  std::thread _thread;
};

size_t countOf(std::string_view part, const std::string& text) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The last attempt too is followed by its pause and its log, whether every call is interrupted or no daemon is there.
TEST(QueryContext, EachOfTheFiveAttemptsPausesAndLogs) {
  for (const bool listening : {true, false}) {
    std::optional<DroppingService> service;
    if (listening) service.emplace(_QDDReadService.serviceName());
    runInChild(
        sandboxed(),
        [](bool listening) {
          const LogCapture log;
          const auto start = std::chrono::steady_clock::now();
          EXPECT_THAT(must(ask({"local", "a"})), ElementsAre("local here 1", kNoAnswer));
          EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
          EXPECT_EQ(countOf("Re-trying failed parlon message to qdd", log.text()), 5U) << log.text();
          EXPECT_EQ(log.contains("qdd: HYTremsinErrorDomain 4097"), listening);
        },
        listening);
  }
}

TEST(QueryCache, AnAnswerThatAChangeOvertookIsNotKept) {
  const Daemon platformd("platformd");
  _QDQueryCache cache;
  const SharedQuery queries[] = {std::make_shared<NamedQuery>("a")};
  const auto beforeChange = cache.cachedQueryResultsForQueries(queries).epoch;
  _QDDatabaseCommit();
  const auto afterChange = cache.cachedQueryResultsForQueries(queries).epoch;

  cache.cacheAndUniquifyQueryResults(queries[0], {}, beforeChange);
  EXPECT_FALSE(cache.cachedQueryResultsForQueries(queries).results[0]);
  cache.cacheAndUniquifyQueryResults(queries[0], {}, afterChange);
  EXPECT_TRUE(cache.cachedQueryResultsForQueries(queries).results[0]);
  postMemoryPressure(MemoryPressure::Warning);
  EXPECT_TRUE(eventually([&] { return !cache.cachedQueryResultsForQueries(queries).results[0]; }));
}

}  // namespace
}  // namespace quodra::test
