// Whatever one peer does, the service goes on serving the others.

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <mutex>
#include <optional>

#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Messages/Admission.h>
#include <quodra/Platform/Messages/ServiceSocket.h>
#include <quodra/Platform/Messages/Transport/Frame.h>
#include <quodra/Platform/Queues/Poll.h>
#include <quodra/Platform/Queues/Semaphore.h>
#include <tests/Platform/Messages/EchoService.h>
#include <tests/Platform/Messages/RawClient.h>
#include <tests/Support/ProcessFigures.h>

namespace quodra::test {
namespace {

using parlon::Frame;
using parlon::FrameHeader;
using parlon::FrameKind;

constexpr uid_t kThirdUser = kOtherUser + 1;

Frame echoCall(size_t size) {
  const std::string text(size, 'x');
  return must(Frame::make({.kind = FrameKind::Message, .call = 1}, echo.name, must(encodeArchive(std::tie(text)))));
}

Frame fillCall(uint64_t size) {
  return must(Frame::make({.kind = FrameKind::Message, .call = 1}, fill.name, must(encodeArchive(std::tie(size)))));
}

constexpr uint64_t kLargeReply = uint64_t{4} << 20;

class HostilePeer : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(_service.wait()); }
  void TearDown() override { expectServiceAnswers(); }

  ChildProcess _service{{}, runEchoService};
};

TEST_F(HostilePeer, ThatBreaksTheFormatIsCutOff) {
  RawClient silent;
  silent.write(bytesOf(FrameHeader{.kind = FrameKind::Message, .archiveSize = 100}));

  const FrameHeader headers[] = {
      {.kind = FrameKind{0x55}},
      {.kind = FrameKind::Message, .priority = Priority{0xFF}},
      {.kind = FrameKind::Message, .nameSize = UINT32_MAX},
      {.kind = FrameKind::Message, .archiveSize = UINT64_MAX},
      {.kind = FrameKind::Message, .archiveSize = parlon::kMaxInlineSize + 1},
      {.kind = FrameKind::Message, .descriptorCount = 1},
  };
  for (const FrameHeader& header : headers) {
    RawClient client;
    client.write(bytesOf(header));
    EXPECT_TRUE(client.isCutOff()) << &header - headers;
  }

  RawClient smuggler;
  Frame undeclared = echoCall(1);
  undeclared.archive.descriptors.push_back(must(FileDescriptor::duplicate(STDERR_FILENO)));
  smuggler.write(std::move(undeclared));
  EXPECT_TRUE(smuggler.isCutOff());
}

TEST_F(HostilePeer, WhoseArchiveIsBadFailsOnlyThatCall) {
  RawClient client;
  Frame garbled = echoCall(100);
  std::fill(garbled.archive.bytes.begin(), garbled.archive.bytes.end(), 0xFF);
  client.write(std::move(garbled));
  EXPECT_EQ(client.nextAnswer(), FrameKind::Failure);

  // The right bytes, but in memory that the sender could still change or truncate.
  Frame unsealed = echoCall(100'000);
  FileDescriptor memory(::memfd_create("unsealed", MFD_CLOEXEC));
  must(writeAll(memory.get(), must(readFile(unsealed.archive.descriptors[0].get()))));
  unsealed.archive.descriptors[0] = std::move(memory);
  client.write(std::move(unsealed));
  EXPECT_EQ(client.nextAnswer(), FrameKind::Failure);

  client.write(bytesOf(FrameHeader{.kind = FrameKind::Reply, .call = 99}));
  client.write(echoCall(100'000));
  EXPECT_EQ(client.nextAnswer(), FrameKind::Reply);
}

TEST_F(HostilePeer, ThatReadsNoRepliesIsLeftToWait) {
  RawClient client;
  int sent = 0;
  while (sent < 2'000 && client.write(echoCall(10'000), Seconds(0.5))) ++sent;
  EXPECT_LT(sent, 1'000);
  EXPECT_FALSE(client.isCutOff(Seconds(0)));
}

TEST_F(HostilePeer, HasOnlySoManyConnections) {
  std::vector<std::shared_ptr<Connection>> connections;
  do {
    connections.push_back(Connection::toService(kService));
  } while (connections.size() < 500 && connections.back()->call(echo, ""));
  EXPECT_EQ(connections.size(), kMaxConnectionsPerClient + 1);
  EXPECT_FAILS(connections.back()->call(echo, ""), Errno::QuotaExceeded);
  // A peer that knows nothing of the reason reads a goodbye all the same.
  EXPECT_EQ(RawClient().nextAnswer(), FrameKind::Goodbye);
  runInChild({}, [] { expectServiceAnswers(); });

  connections.clear();
  EXPECT_TRUE(eventually([] { return Connection::toService(kService)->call(echo, "").has_value(); }));
}

// All it sent lies in the socket, and its end after that, before the service first looks: the one look must lead to
// the end too.
TEST(HangUp, RightAfterTheLastMessageEndsTheConnection) {
  Listener listener = must(Listener::bind(kService));
  std::optional<RawClient> client(std::in_place);
  ASSERT_TRUE(client->write(echoCall(100)));
  client.reset();

  const Semaphore ended;
  listener.resume([&](const std::shared_ptr<Connection>& connection) {
    connection->setExportedObject(echoInterface());
    connection->setInvalidationHandler([ended] { ended.signal(); });
    return true;
  });
  EXPECT_TRUE(ended.waitFor(Seconds(30)));
}

TEST(Flood, OfWorkThatIsPutOffIsNotReadUntilTheWorkIsDone) {
  std::mutex mutex;
  std::vector<Block> putOff;
  Listener listener = must(Listener::bind(kService));
  listener.resume([&](const std::shared_ptr<Connection>& client) {
    client->setExportedObject(echoInterface());
    client->setDispatcher([&](Block invocation) {
      const std::lock_guard lock(mutex);
      putOff.push_back(std::move(invocation));
    });
    return true;
  });

  RawClient client;
  int sent = 0;
  while (sent < 2'000 && client.write(echoCall(10'000), Seconds(0.5))) ++sent;
  EXPECT_LT(sent, 1'000);

  EXPECT_TRUE(eventually([&] {
    const std::lock_guard lock(mutex);
    sent -= static_cast<int>(std::exchange(putOff, {}).size());
    return sent <= 0;
  }));
}

constexpr Message<OneWay(std::string)> news{"news:"};

// A service of this process, which hands over the connection of its next client.
class NewsService {
 public:
  NewsService() {
    _listener.resume([this](const std::shared_ptr<Connection>& client) {
      _connection = client;
      _accepted.signal();
      return true;
    });
  }

  // Waits for the client.
  Connection& accepted() {
    _accepted.wait();
    return *_connection;
  }

 private:
  const Semaphore _accepted;
  std::shared_ptr<Connection> _connection;
  Listener _listener = must(Listener::bind(kService));
};

TEST(Flood, OfCallbacksDropsAClientThatHasStoppedReading) {
  NewsService service;
  const RawClient client;
  Connection& connection = service.accepted();

  int sent = 0;
  while (sent < 10'000 && connection.send(news, std::string(10'000, 'x'))) ++sent;
  EXPECT_LT(sent, 10'000);
  EXPECT_TRUE(client.isCutOff());
}

// Her connections together, however many, hold what one may.
TEST(Flood, OfCallbacksOverManyConnectionsDropsThemTogether) {
  static constexpr size_t kClients = 4;
  const Semaphore accepted;
  std::vector<std::shared_ptr<Connection>> connections;
  Listener listener = must(Listener::bind(kService));
  listener.resume([&](const std::shared_ptr<Connection>& client) {
    connections.push_back(client);
    accepted.signal();
    return true;
  });
  const std::vector<RawClient> clients(kClients);
  for (size_t i = 0; i < kClients; ++i) accepted.wait();

  // Round after round to each, until the first is dropped; what the others then hold was held all along.
  const std::string text(10'000, 'x');
  size_t sent = 0;
  for (bool allTook = true; allTook && sent < 100'000;) {
    for (const auto& connection : connections) {
      if (!connection->send(news, text)) allTook = false;
      sent += allTook ? 1 : 0;
    }
  }
  EXPECT_LT(sent * text.size(), kClientDropWeight + (size_t{4} << 20));
  for (const auto& connection : connections) {
    for (int more = 0; more < 10'000 && connection->send(news, text);) ++more;
  }
  for (const RawClient& client : clients) EXPECT_TRUE(client.isCutOff());
}

// Sends call after call on many connections and reads no reply, then holds on until the test lets go.
void holdWhatSheCan() {
  static constexpr size_t kConnections = 32;
  std::vector<RawClient> clients(kConnections);
  for (RawClient& client : clients) {
    for (int sent = 0; sent < 1'000 && client.write(echoCall(60'000), Seconds(0.1));) ++sent;
  }
  // Her share is taken, so that not even a new connection of hers is read.
  EXPECT_FAILS(Connection::toService(kService)->callWithTimeout(Seconds(0.2), echo, ""), Errno::TimedOut);
  parent().signal();
  parent().wait();
}

// An echo service of its own, and what it held before another user came.
struct ServiceOfItsOwn {
  ServiceOfItsOwn() {
    EXPECT_TRUE(process.wait());
    expectServiceAnswers();
    before = now();
  }

  ProcessFigures now() const { return figuresOf(process.processID()); }
  bool hasGivenBackItsDescriptors() const {
    return eventually([&] { return now().descriptors <= before.descriptors; });
  }
  void print(const ProcessFigures& peak) const {
    std::printf("service before: %s\nat the peak: %s\nafter: %s\n", before.description().c_str(),
                peak.description().c_str(), now().description().c_str());
  }

  ChildProcess process{{}, runEchoService};
  ProcessFigures before;
};

TEST(Flood, OfUnreadRepliesHoldsOnlyThatUsersShare) {
  SKIP_UNLESS_ROOT();
  const ServiceOfItsOwn service;

  ChildProcess attacker(asUser(), [] { holdWhatSheCan(); });
  ASSERT_TRUE(attacker.wait());
  const ProcessFigures peak = service.now();
  // What the transport counts, and as much again for the copies that the service makes and the heap keeps.
  if (kResidentSizeTells) {
    EXPECT_LT(peak.residentKilobytes, service.before.residentKilobytes + 2 * kClientPauseWeight / 1024 + 8 * 1024);
  }
  runInChild(asUser(kThirdUser), [] { expectServiceAnswers(); });
  expectServiceAnswers();

  attacker.join();
  EXPECT_TRUE(service.hasGivenBackItsDescriptors());
  runInChild(asUser(), [] { expectServiceAnswers(); });
  service.print(peak);
}

TEST(Flood, OfLargeRepliesReadOneAfterAnotherIsServed) {
  ChildProcess service({}, runEchoService);
  ASSERT_TRUE(service.wait());
  const auto connection = Connection::toService(kService);
  for (int fetched = 0; fetched < 30; ++fetched)
    ASSERT_EQ(must(connection->call(fill, kLargeReply)).size(), kLargeReply);
}

// A large reply's sealed memory lives on in the socket until she reads it, and so it counts against her share until
// then: each connection gets one answer, and none reads it. All are connected, and taken by the service, before she
// asks, so that each is read once more after her share is past the weight at which reading pauses; a connection taken
// only after that is never read, as it should be.
void askForMoreThanSheReads() {
  static constexpr size_t kConnections = 40;
  std::vector<RawClient> clients(kConnections);
  // The service takes connections in the order in which they came, so a later one answered means all these are taken.
  expectServiceAnswers();
  size_t replies = 0;
  for (RawClient& client : clients) {
    ASSERT_TRUE(client.write(fillCall(kLargeReply)));
    const std::optional<FrameKind> answer = client.peekAnswer();
    ASSERT_TRUE(answer);
    if (*answer == FrameKind::Reply) ++replies;
  }
  parent().send(replies);
  parent().wait();
}

TEST(Flood, OfLargeRepliesLeftUnreadHoldsOnlyHerShare) {
  SKIP_UNLESS_ROOT();
  const ServiceOfItsOwn service;
  const size_t sharedBefore = sharedKilobytesOfTheMachine();

  ChildProcess attacker(asUser(), [] { askForMoreThanSheReads(); });
  const auto replies = attacker.receive<size_t>();
  const size_t sharedAtPeak = sharedKilobytesOfTheMachine();
  EXPECT_LE(replies * kLargeReply, kClientDropWeight + kLargeReply);
  EXPECT_GE(replies, 2u) << "she is served up to her share";
  const ProcessFigures peak = service.now();
  runInChild(asUser(kThirdUser), [] {
    expectServiceAnswers();
    EXPECT_EQ(must(Connection::toService(kService)->call(fill, kLargeReply)).size(), kLargeReply);
  });
  EXPECT_EQ(must(Connection::toService(kService)->call(fill, kLargeReply)).size(), kLargeReply);

  attacker.join();
  EXPECT_TRUE(service.hasGivenBackItsDescriptors());
  // Her share has come back whole.
  runInChild(asUser(), [] {
    const auto connection = Connection::toService(kService);
    for (int fetched = 0; fetched < 10; ++fetched)
      EXPECT_EQ(must(connection->call(fill, kLargeReply)).size(), kLargeReply);
  });
  service.print(peak);
  std::printf(
      "shared memory of the machine before: %zu kB; at the peak: %zu kB; after: %zu kB; %zu replies in flight\n",
      sharedBefore, sharedAtPeak, sharedKilobytesOfTheMachine(), replies);
}

// A connection dropped for what she left unread still counts it, since it lies in her socket, until she lets go.
TEST(Flood, OfLargeCallbacksCountsWhatLiesInHerSocketUntilSheLetsGo) {
  NewsService service;
  std::optional<RawClient> client(std::in_place);
  Connection& connection = service.accepted();

  const std::string text(parlon::kMaxInlineSize * 2, 'x');
  int sent = 0;
  while (sent < 10'000 && connection.send(news, text)) ++sent;
  EXPECT_LT(sent * text.size(), kClientDropWeight);
  EXPECT_TRUE(client->isCutOff());

  const Admission share = admitConnection(*ProcessIdentity::current());
  ASSERT_TRUE(share);
  EXPECT_GT(share->unread(), text.size());
  client.reset();
  EXPECT_TRUE(eventually([&] { return share->held() == 0; }));
}

TEST(Shortage, OfDescriptorsMakesClientsWait) {
#ifdef __clang__
  if (__has_feature(undefined_behavior_sanitizer)) GTEST_SKIP() << "The sanitizer's own checks need descriptors.";
#endif
  ChildProcess service({}, runEchoService);
  ASSERT_TRUE(service.wait());
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlimit usedUp{STDERR_FILENO + 1, limit.rlim_max};
  ASSERT_EQ(::prlimit(service.processID(), RLIMIT_NOFILE, &usedUp, nullptr), 0);

  const auto connection = Connection::toService(kService);
  EXPECT_FAILS(connection->callWithTimeout(Seconds(0.2), echo, ""), Errno::TimedOut);
  ASSERT_EQ(::prlimit(service.processID(), RLIMIT_NOFILE, &limit, nullptr), 0);
  EXPECT_OK(connection->call(echo, ""));
}

}  // namespace
}  // namespace quodra::test
