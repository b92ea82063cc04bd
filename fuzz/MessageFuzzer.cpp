// What a peer can send: frames on a connection's socket, and archives decoded as any registered class or as a value.
#include <sys/socket.h>

#include <quodra/Platform/Coding/Coder.h>
#include <quodra/Platform/Messages/Transport/Frame.h>

using namespace quodra;

namespace {

void readFrames(ByteView bytes) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
  const FileDescriptor reading(ends[0]), writing(ends[1]);
  // Small inputs fit in the socket's buffer, so one write and then the end of the stream.
  if (write(writing.get(), bytes.data(), bytes.size()) != ssize_t(bytes.size())) return;
  shutdown(writing.get(), SHUT_WR);
  parlon::FrameReader reader;
  std::vector<parlon::Frame> frames;
  while (reader.read(reading.get(), frames)) {
  }
  for (parlon::Frame& frame : frames) {
    if (auto archive = frame.takeArchive()) std::ignore = decodeArchive<std::shared_ptr<Codable>>(*archive);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ByteView bytes(data, size);
  if (const auto object = decodeArchive<std::shared_ptr<Codable>>(bytes); object && *object) {
    std::ignore = encodeArchive(*object);
  }
  if (const auto value = decodeArchive<Value>(bytes)) std::ignore = encodeArchive(*value);
  if (size <= 64 << 10) readFrames(bytes);
  return 0;
}
