/*
 * Checks ports at three depths: the bytes of one message, packets and sizes that do not add up,
 * and calls to a service in another process. The tests across processes fork a child that runs the
 * small server, wait for its signal and only then look the service up by name. The request's
 * number chooses how the server behaves, and each test compares the error or answer that the
 * caller gets.
 */
#include <sys/socket.h>

#include <quodra/Platform/Ports/PortService.h>
#include <tests/Support/ChildProcess.h>

namespace quodra::test {
namespace {

constexpr char kService[] = "com.example.ports";
constexpr Seconds kPatience{20};

// The server has no branch for kDrop: such a request goes away unanswered, which the caller sees
// as ServerDied.
enum Routine : int32_t { kOpenSession = 1000, kRefuse, kDrop, kAnswerWrongly, kWhoAmI };

// Serves until the test joins it. Opening a session echoes the request's region to the port that came with it.
void serve() {
  // Keeps both ends of each session alive while the server runs. Without it the session port would
  // be dead at once, and the callback port would lose its last sender before the server is killed.
  std::vector<std::pair<SendPort, ReceivePort>> sessions;
  const auto service = must(PortService::start(kService, Queue::global(), [&](PortMessage request, const auto& sender) {
    if (request.id() == kOpenSession) {
      Port session = must(Port::create());
      sessions.emplace_back(*request.port(0), session.receiver);
      // Ports and regions share one numbering in the order they were added, so the port is item 0
      // and the region item 1.
      EXPECT_OK(request.port(0)->send(PortMessage(7).addRegion(*request.region(1))));
      request.sendReply(request.makeReply().addPort(session.sender, PortDisposition::MoveSend));
    }
    if (request.id() == kRefuse) request.sendReply(request.makeReply(-42));
    // A fresh message in place of one from makeReply does not match the request, and the call ends
    // with ReplyMismatch.
    if (request.id() == kAnswerWrongly) request.sendReply(PortMessage(1));
    if (request.id() == kWhoAmI) request.sendReply(request.makeReply(0).add(request.credentials(*sender).user));
  }));
  parent().signal();
  parent().wait();
}

TEST(Ports, AMessageKeepsItsLayoutAndHoldsNoPointer) {
  const Port port = must(Port::create());
  PortMessage sent(66000);
  sent.addPort(port.sender, PortDisposition::MakeSend).addRegion(Bytes{1, 2, 3}).addRegion({});
  sent.addNDRRecord().add<int32_t>(-1).add<uint64_t>(0x500000006).addBytes(asBytes("abcde"));
  ASSERT_OK(port.sender.send(sent));

  const PortMessage message = must(port.receiver.receive());
  std::vector<uint32_t> words;
  while (const auto word = message.read<uint32_t>(words.size() * 4)) words.push_back(*word);
  // The 92 bytes are 23 words: 7 of header and count, 3 for the port, 3 for each region, 2 for the
  // NDR record and 5 of data. The 64-bit number lies with its low half first, as 6 and 5, and the
  // five letters are padded to two words.
  EXPECT_THAT(words, testing::ElementsAre(0x80000013, 92, 0, port.receiver.name(), 0, 66000, 3,  // header, count
                                          message.port(0)->name(), 0, 0x00140000,                // port
                                          0, 3, 0x01000100, 0, 0, 0x01000100,                    // regions
                                          0, 0, 0xFFFFFFFF, 6, 5, 0x64636261, 0x65));
  EXPECT_TRUE(message.hasForm(92, 3));
  EXPECT_FALSE(message.hasForm(92));
  EXPECT_EQ(message.region(1), Data(Bytes{1, 2, 3}));
  EXPECT_EQ(message.region(2), Data());
  // Item 0 is a port and item 1 a region, so asking for the other kind gives nothing, as does item
  // 3 past the end. The last offset plus 2 would wrap round to 1, so a bounds check on the sum
  // alone would let it pass.
  EXPECT_FALSE(message.region(0) || message.port(1) || message.region(3) || message.read(SIZE_MAX, 2));
}

TEST(Ports, LiesAndGarbageAreRefusedAndTheQueueGoesOn) {
  const Port port = must(Port::create());
  const Bytes packets[] = {Bytes(3, 0), Bytes(30, 0), Bytes(100, 1), Bytes(100, 0xFF), Bytes(70000, 0)};
  for (const Bytes& packet : packets) {
    // Writes to the socket directly, since PortMessage would not build such packets.
    ASSERT_EQ(send(port.sender.descriptor(), packet.data(), packet.size(), 0), ssize(packet));
    EXPECT_FAILS(port.receiver.receive(), PortError::InvalidData);
  }

  PortMessage overstated(1);
  // Header and count take 28 bytes and the region's size is the second word after them, at 32. The
  // message now claims 4096 bytes for a region of one; it still arrives, but without the region.
  overstated.addRegion(Bytes{1}).write<uint32_t>(32, 4096);
  ASSERT_OK(port.sender.send(overstated));
  EXPECT_FALSE(must(port.receiver.receive()).region(0));
  EXPECT_FAILS(port.receiver.receive(), PortError::TimedOut);

  Result<> sent;
  while (sent) sent = port.sender.send(PortMessage(1), Seconds::zero());
  EXPECT_FAILS(sent, PortError::TimedOut);
}

TEST(Ports, PortsAndRegionsCrossProcessesAndADeathIsNoticedAfterTheLastMessage) {
  EXPECT_FAILS(SendPort::lookUp(kService), PortError::UnknownService);
  ChildProcess server({}, [] { serve(); });
  ASSERT_TRUE(server.wait());
  const SendPort service = must(SendPort::lookUp(kService));

  const Data large = Bytes(1 << 20, 'x');
  Port callbacks = must(Port::create());
  PortMessage request(kOpenSession);
  // Moving the sender leaves this process without one. If it kept a copy, the wait for NoSenders
  // below could not end that way.
  request.addPort(std::move(callbacks.sender), PortDisposition::MoveSend).addRegion(large);
  const SendPort session = *must(service.call(std::move(request))).port(0);
  EXPECT_FALSE(session.isDead());

  EXPECT_FAILS(service.call(PortMessage(kRefuse)), PortError{-42});
  EXPECT_FAILS(service.call(PortMessage(kDrop)), PortError::ServerDied);
  EXPECT_FAILS(service.call(PortMessage(kAnswerWrongly)), PortError::ReplyMismatch);
  // The server holds the session's receiver but does not read from it, so the port is alive and
  // the call can only time out.
  EXPECT_FAILS(session.call(PortMessage(kRefuse), Seconds(0.01)), PortError::TimedOut);

  server.kill();
  // The echo was queued before the kill and must come out before the news that no sender is left.
  EXPECT_EQ(must(callbacks.receiver.receive(kPatience)).region(0), large);
  EXPECT_FAILS(callbacks.receiver.receive(kPatience), PortError::NoSenders);
  EXPECT_TRUE(session.isDead());
  EXPECT_FAILS(service.send(PortMessage(kDrop)), PortError::InvalidDestination);
}

TEST(Ports, OnlyATrustedSenderSpeaksForAnotherUser) {
  ChildProcess server({}, [] { serve(); });
  ASSERT_TRUE(server.wait());
  constexpr auto expectServedAs = [](uid_t expected) {
    PortMessage request(kWhoAmI);
    request.setCredentials({.user = 1234, .group = 5, .supplementaryGroups = {6, 7}});
    const PortMessage reply = must(must(SendPort::lookUp(kService)).call(request));
    EXPECT_EQ(reply.read<uid_t>(PortMessage::kShortReplySize), expected);
  };
  expectServedAs(1234);
  // The same claim from a sandboxed child is passed over, and the service sees the user that the
  // child really runs as.
  runInChild(sandboxed(), expectServedAs, geteuid());
}

}  // namespace
}  // namespace quodra::test
