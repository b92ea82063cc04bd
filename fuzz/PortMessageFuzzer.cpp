// A packet on a port, as any process that holds its send end can write one, and what the file-system events service,
// the file copier and their clients make of it.
#include <sys/socket.h>

#include <quodra/Korrents/Batches.h>
#include <quodra/Platform/FileCopier/Protocol.h>
#include <quodra/Platform/FileEvents/Protocol.h>
#include <quodra/Platform/Ports/Port.h>
#include <quodra/Platform/Ports/PortMessage.h>

using namespace quodra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A port of its own each time: an empty packet reads as the end of the stream, and stays.
  const auto port = Port::create();
  if (!port || send(port->sender.descriptor(), data, size, MSG_DONTWAIT) != ssize_t(size)) return 0;
  const auto message = port->receiver.receive();
  if (!message) return 0;
  for (size_t offset = 0; offset < message->size() + 8; offset += 4) std::ignore = message->read<uint32_t>(offset);
  for (size_t index = 0; index <= PortMessage::kMaxDescriptors; ++index) {
    std::ignore = message->port(index);
    std::ignore = message->region(index);
  }
  std::ignore = file_events::decodeRegistration(*message);
  file_events::Registration stream{.paths = {"/data"}, .flags = 0x41};
  std::ignore = korrents::KorrentsD2F_server(*message, stream);
  std::ignore = file_copier::decodeStart(*message);
  if (const auto payload = file_copier::decodeStatus(*message)) std::ignore = file_copier::readStatusPayload(*payload);
  return 0;
}
