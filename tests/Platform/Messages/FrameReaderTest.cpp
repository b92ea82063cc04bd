// A stream's frames come out whole and in order however the reads cut the stream.

#include <sys/socket.h>

#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Messages/Transport/Frame.h>
#include <tests/Support/Testing.h>

namespace quodra::test {
namespace {

using parlon::Frame;
using parlon::FrameKind;
using parlon::FrameReader;

// Two connected stream sockets in one process. The tests write and then read on one thread, so
// what they write must fit in the socket's buffer; otherwise the write would wait for a read that
// never comes.
struct SocketPair {
  SocketPair() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) must<void>(failWithErrno());
    writing = FileDescriptor(ends[0]);
    reading = FileDescriptor(ends[1]);
  }
  FileDescriptor writing, reading;
};

// The archive's bytes count up from number * 31, cut to eight bits: call 1 starts 31, 32, 33 and
// call 2 starts 62, 63, 64. A byte that is lost, shifted or put into the wrong frame therefore
// shows up in the comparison.
Frame call(uint64_t number, std::string_view name, size_t archiveSize) {
  Archive archive{.bytes = Bytes(archiveSize)};
  for (size_t i = 0; i < archiveSize; ++i) archive.bytes[i] = static_cast<uint8_t>(number * 31 + i);
  return must(Frame::make({.kind = FrameKind::Message, .call = number}, name, std::move(archive)));
}

// The bytes of `frames` as a writer puts them on a stream.
Bytes onStream(std::vector<Frame> frames) {
  SocketPair pair;
  parlon::FrameWriter writer;
  for (Frame& frame : frames) writer.enqueue(std::move(frame));
  EXPECT_TRUE(writer.flush(pair.writing.get()));
  EXPECT_EQ(writer.backlog(), 0u);
  pair.writing = FileDescriptor();
  // One read is enough, because the flush has already put everything into the socket; a stream
  // above 64 KiB would come back cut short.
  Bytes bytes(64 << 10);
  const ssize_t count = ::read(pair.reading.get(), bytes.data(), bytes.size());
  // A failed read gives -1, which becomes an empty result here rather than a huge size.
  bytes.resize(static_cast<size_t>(std::max<ssize_t>(count, 0)));
  return bytes;
}

struct Cut {
  const char* what;
  // Must ascend and finish with 3149, since the comparison after the loop indexes all three
  // frames.
  std::vector<size_t> ends;  // Where each write ends, in the stream of the three frames below.
};

TEST(FrameReader, TakesEachFrameWholeAndInOrderWhereverTheReadsEnd) {
  // Builds the frames anew at each call, because the writer takes its frames by move and the
  // comparison needs them again.
  const auto frames = [] {
    std::vector<Frame> three;
    three.push_back(call(1, "first:", 40));
    three.push_back(call(2, "second:", 3000));
    three.push_back(call(3, "", 0));
    return three;
  };
  const Bytes stream = onStream(frames());
  // A header is 32 bytes: the first frame ends at 32 + 6 + 40 = 78, the second at 78 + 32 + 7 + 3000 = 3117.
  ASSERT_EQ(stream.size(), 3149u);
  const Cut cuts[] = {
      {"all at once", {3149}},
      {"frame by frame", {78, 3117, 3149}},
      {"inside the first header", {10, 3149}},
      {"inside a name", {35, 3149}},
      {"a frame and a piece of the next", {90, 3149}},
      {"a frame and the next's header but one byte", {109, 3149}},
      {"two frames and a piece of the last", {3120, 3149}},
      {"a byte at a time across a frame's end", {76, 77, 78, 79, 80, 3149}},
      {"pieces that each end inside a frame", {50, 1000, 3130, 3149}},
  };
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.what);
    const SocketPair pair;
    // New for each cut, so that a piece left over from one case cannot complete a frame in the
    // next.
    FrameReader reader;
    std::vector<Frame> read;
    size_t written = 0;
    for (const size_t end : cut.ends) {
      must(writeAll(pair.writing.get(), ByteView(stream).subspan(written, end - written)));
      written = end;
      // A piece of a frame is no failure: the reader keeps it until a later call brings the rest,
      // and adds finished frames to those already in `read`.
      ASSERT_TRUE(reader.read(pair.reading.get(), read));
      // A frame is read only once its last byte has come.
      const size_t whole = written >= 3149 ? 3 : written >= 3117 ? 2 : written >= 78 ? 1 : 0;
      ASSERT_EQ(read.size(), whole) << "after " << written << " bytes";
    }
    const std::vector<Frame> expected = frames();
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(read[i].header.call, expected[i].header.call);
      EXPECT_EQ(read[i].name, expected[i].name);
      EXPECT_EQ(read[i].archive.bytes, expected[i].archive.bytes);
    }
  }
}

// Both frames arrive in one write, so a single read meets the good frame and then the broken one,
// and must report failure although the first was whole.
TEST(FrameReader, RefusesABrokenHeaderAfterAWholeFrame) {
  std::vector<Frame> two;
  two.push_back(call(1, "first:", 40));
  two.push_back(call(2, "second:", 8));
  Bytes stream = onStream(std::move(two));
  stream[78] = 0;  // The second frame's kind.
  const SocketPair pair;
  FrameReader reader;
  std::vector<Frame> read;
  must(writeAll(pair.writing.get(), stream));
  EXPECT_FALSE(reader.read(pair.reading.get(), read));
}

}  // namespace
}  // namespace quodra::test
