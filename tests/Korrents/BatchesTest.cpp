/*
 * Hand-built messages go through the decoder that turns a batch into events, and an encoded
 * registration is read back at its byte offsets. RawBatch is a valid batch of two events by
 * default, so a test overrides one field to break one thing and compares the lines for what was
 * still delivered.
 */
#include <quodra/Korrents/Batches.h>
#include <tests/Support/Testing.h>

namespace quodra::test {
namespace {

template <class T>
Data regionOf(const std::vector<T>& elements) {
  return Data::copy({reinterpret_cast<const uint8_t*>(elements.data()), elements.size() * sizeof(T)});
}

// Two events, laid out by hand.
struct RawBatch {
  uint32_t count = 2;
  std::vector<uint32_t> offsets{0, 3};
  std::vector<uint32_t> flags{0x00800041, 0x80000800};
  std::vector<uint64_t> ids{7, 8};
  uint32_t idCount = 2;
  // The length is given because the literal has NULs inside; "/a" starts at offset 0 and "/b" at
  // 3.
  std::string blob{"/a\0/b\0", 6};

  std::vector<std::string> delivered() const {
    PortMessage message(67000);
    message.addRegion(regionOf(offsets))
        .addRegion(regionOf(flags))
        .addRegion(regionOf(ids))
        .addRegion(Data::copy(asBytes(blob)));
    message.addNDRRecord()
        .add(count)
        .add(uint32_t{2})
        .add(uint32_t{2})
        .add(idCount)
        .add(static_cast<uint32_t>(blob.size()));
    std::vector<std::string> lines;
    for (const KorrentEvent& event : korrents::KorrentsD2F_server(message, {.paths = {"/x", "/y"}, .flags = 0x41})) {
      lines.push_back(format("%@ %x %d %@", event.path, event.flags, event.id, event.fileID));
    }
    return lines;
  }
};

TEST(KorrentsBatches, FlagsAreTranslatedAndNothingIsReadOutOfBounds) {
  using testing::ElementsAre;
  using testing::IsEmpty;
  const char* first = "/a 1a100 7 (null)";
  EXPECT_THAT(RawBatch{}.delivered(), ElementsAre(first, "/x 5 8 (null)", "/y 5 8 (null)"));
  // A count that disagrees with the others drops the whole batch, while an unreadable second path
  // (offset 1000, or no closing NUL) costs only that event.
  EXPECT_THAT(RawBatch{.count = 3}.delivered(), IsEmpty());
  EXPECT_THAT(RawBatch{.idCount = 1}.delivered(), IsEmpty());
  EXPECT_THAT((RawBatch{.offsets = {0, 1000}}.delivered()), ElementsAre(first));
  EXPECT_THAT((RawBatch{.blob = {"/a\0/b", 5}}.delivered()), ElementsAre(first));
}

TEST(KorrentsBatches, ARegistrationHasItsFixedLayout) {
  const file_events::Registration registration{3, {"/a", "/bc"}, {}, 500, 0x44, 9};
  const PortMessage message = file_events::encodeRegistration(registration, must(Port::create()).sender);
  EXPECT_TRUE(message.id() == 66000 && message.hasForm(144, 5));
  // The 7 at offset 108 is the size of "/a" and "/bc" with a NUL behind each: 3 + 4.
  const std::pair<size_t, uint32_t> fields[] = {{96, 3},  {100, 2},   {104, 2},    {108, 7}, {112, 0},
                                                {120, 0}, {124, 500}, {132, 0x44}, {136, 9}};
  for (const auto& [offset, value] : fields) EXPECT_EQ(message.read<uint32_t>(offset), value) << offset;
}

}  // namespace
}  // namespace quodra::test
