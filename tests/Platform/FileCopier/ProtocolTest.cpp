#include <quodra/Platform/FileCopier/Protocol.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <tests/Support/Testing.h>

namespace quodra::file_copier {
namespace {

using test::failedWith;
using test::must;

// What the receiver of a message sees: it has gone through a port.
PortMessage delivered(PortMessage message) {
  const Port port = must(Port::create());
  EXPECT_OK(port.sender.send(std::move(message)));
  return must(port.receiver.receive());
}

uint32_t word(const PortMessage& message, size_t offset) { return *message.read<uint32_t>(offset); }

TEST(CopierProtocol, LaysOutAStartRequestAndReadsItBack) {
  const std::string longPath = "/" + std::string(1499, 'p');
  struct Case {
    StartRequest request;
    StartRequest received;
    uint32_t sourceCount;
    size_t size;
  } cases[] = {
      {{"/a/doc.pdf", "/inbox", "ID-1", 3}, {"/a/doc.pdf", "/inbox", "ID-1", 3}, 11, 64 + 12 + 8 + 8},
      // No identifier: an empty string, and the presence word 0.
      {{"/f", "/i", std::nullopt, 1}, {"/f", "/i", std::nullopt, 1}, 3, 64 + 4 + 4 + 4},
      // The layout holds no more than 1023 bytes and the NUL.
      {{longPath, "/i", std::nullopt, 1}, {longPath.substr(0, 1023), "/i", std::nullopt, 1}, 1024, 64 + 1024 + 8},
  };
  for (const Case& each : cases) {
    const PortMessage message = delivered(encodeStart(each.request));
    EXPECT_EQ(message.id(), 954437179);
    EXPECT_FALSE(message.isComplex());
    EXPECT_EQ(message.size(), each.size);
    EXPECT_EQ(word(message, 32), 0u);
    EXPECT_EQ(word(message, 36), each.sourceCount);
    EXPECT_EQ(word(message, message.size() - 8), each.request.uniqueIdentifier ? 1u : 0u);
    EXPECT_EQ(word(message, message.size() - 4), static_cast<uint32_t>(each.request.flags));
    const auto decoded = decodeStart(message);
    ASSERT_OK(decoded);
    EXPECT_EQ(*decoded, each.received);
  }
}

TEST(CopierProtocol, RefusesAStartRequestOfTheWrongForm) {
  const PortMessage good = encodeStart({"/abc", "/inbox", std::nullopt, 1});
  const auto changed = [&](size_t offset, uint32_t value) {
    PortMessage message = good;
    message.write(offset, value);
    return message;
  };
  PortMessage longer = good;
  longer.add<uint32_t>(0);
  PortMessage complex = makeRequest(Routine::Start);
  complex.addRegion(Bytes(4));
  const PortMessage malformed[] = {
      changed(36, 0),     // no room for the NUL
      changed(36, 1025),  // longer than the protocol allows
      changed(36, 2),     // "/" without its NUL at the end
      changed(40, 0),     // a NUL inside the path
      changed(52, 9999),  // the destination's count runs past the end
      changed(good.size() - 8, 2),
      longer,
      complex,
      PortMessage(static_cast<int32_t>(Routine::Start)),
  };
  for (const PortMessage& message : malformed) EXPECT_FALSE(decodeStart(delivered(message)));
  EXPECT_TRUE(failedWith(decodeStart(makeRequest(Routine::Cancel)), PortError::BadID));
}

TEST(CopierProtocol, CarriesTheOutcomeInAStatusMessage) {
  const Error cause = Error(HYPOSIXErrorDomain, 13).withDescription("denied");
  const Error error =
      Error(HYMachErrorDomain, 7).withUserInfo({{"Path", "/x"}, {"Where", URL::file("/x")}}).withUnderlying(cause);
  const Status sent{URL::file("/inbox/doc.pdf"), error};

  const PortMessage message = delivered(encodeStatus(writeStatusPayload(sent)));
  EXPECT_EQ(message.size(), kStatusSize);
  const Status received = must(readStatusPayload(must(decodeStatus(message))));
  EXPECT_EQ(received.url, sent.url);
  ASSERT_TRUE(received.error);
  EXPECT_EQ(*received.error, error);
  // A URL is not something a property list holds, so it is left out.
  EXPECT_EQ(received.error->userInfo(), (Dictionary{{"Path", "/x"}}));
  ASSERT_TRUE(received.error->underlying());
  EXPECT_EQ(*received.error->underlying(), cause);
  EXPECT_EQ(received.error->underlying()->localizedDescription(), "denied");

  const Status success = must(readStatusPayload(writeStatusPayload({URL::file("/inbox/a"), std::nullopt})));
  EXPECT_EQ(success.url, URL::file("/inbox/a"));
  EXPECT_FALSE(success.error);
  const Status described = must(readStatusPayload(writeStatusPayload(std::nullopt, HYPOSIXErrorDomain, 89, "stop")));
  EXPECT_FALSE(described.url);
  EXPECT_EQ(described.error->localizedDescription(), "stop");

  // An error needs both its domain and its code.
  const Bytes codeOnly =
      must(writePropertyList(Dictionary{{"Code", 5}, {"URL", "file:///a"}}, PropertyListFormat::XML));
  EXPECT_FALSE(must(readStatusPayload(codeOnly)).error);
  EXPECT_TRUE(failedWith(readStatusPayload(asBytes("no list")), Errno::IO));
}

TEST(CopierProtocol, RefusesAStatusMessageOfTheWrongForm) {
  PortMessage simple(kStatusID);
  simple.addNDRRecord().add<int32_t>(0).add<uint32_t>(0).addBytes(Bytes(16));
  PortMessage withPort(kStatusID);
  withPort.addPort(must(Port::create()).sender, PortDisposition::MoveSend)
      .addNDRRecord()
      .add<int32_t>(0)
      .add<uint32_t>(0);
  PortMessage miscounted = encodeStatus(Data(Bytes(8)));
  miscounted.write<uint32_t>(52, 9);
  struct Case {
    PortMessage message;
    PortError error;
  } cases[] = {
      {simple, PortError::BadArguments},
      {withPort, PortError::TypeError},
      {miscounted, PortError::TypeError},
      {PortMessage(kStatusID + 1), PortError::BadID},
  };
  for (Case& each : cases) EXPECT_TRUE(failedWith(decodeStatus(delivered(each.message)), each.error));
  EXPECT_OK(decodeStatus(delivered(encodeStatus(Data()))));
}

}  // namespace
}  // namespace quodra::file_copier
