// What travels on a connection's stream socket: frames, each a fixed header, a name and an archive. The archive's
// descriptors ride on the frame's first byte, and a large archive is itself moved into one more, of sealed memory.
// Nothing here blocks or locks.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quodra/Platform/Coding/Archive.h>
#include <quodra/Platform/Queues/Priority.h>

namespace quodra::parlon {

inline constexpr size_t kMaxNameSize = 512;
inline constexpr size_t kMaxInlineSize = size_t{64} << 10;
inline constexpr size_t kMaxArchiveSize = size_t{64} << 20;
inline constexpr size_t kMaxDescriptors = 32;

enum class FrameKind : uint8_t {
  Message = 1,
  Reply,
  Failure,  // A reply whose archive is an error.
  Release,  // The sender is done with a lent object.
  Goodbye,  // The sender refuses or invalidates the connection. Its archive, if any, is an error that says why.
};

// In the machine's byte order.
struct FrameHeader {
  FrameKind kind;
  Priority priority = currentPriority();
  uint8_t descriptorCount = 0;
  uint8_t reserved = 0;
  uint32_t nameSize = 0;
  uint64_t archiveSize = 0;
  uint64_t call = 0;    // Pairs a reply with its message; 0 for a one-way message.
  uint64_t object = 0;  // A lent object, or 0 for the connection's exported one.

  bool archiveIsInline() const { return archiveSize <= kMaxInlineSize; }
};
static_assert(sizeof(FrameHeader) == 32);

struct Frame {
  // Fails when the name or the archive is beyond the limits.
  static Result<Frame> make(FrameHeader header, std::string_view name, Archive archive);

  Result<Archive> takeArchive();

  // What it costs to keep the frame, in bytes, counting a descriptor as many.
  size_t weight() const;

  FrameHeader header;
  std::string name = {};
  Archive archive = {};
};

class FrameReader {
 public:
  // Reads once, and appends the frames that this completes. False when the stream has ended or broken the format. A
  // read that `waits` on a blocking socket waits for bytes as long as the socket's timeout lets it; any other returns
  // at once.
  [[nodiscard]] bool read(int socket, std::vector<Frame>& frames, bool waits = false);

  // Whether the last read may have left bytes in the socket. A read of a stream socket takes all that is there, unless
  // it filled its buffer or stopped after bytes that carried descriptors, as the kernel does.
  bool mayHaveLeftSome() const { return _mayHaveLeftSome; }

 private:
  // Takes the whole frames at the front of `rest`, which is left with what follows them.
  bool takeFrames(ByteView& rest, std::vector<Frame>& frames);

  Bytes _bytes;
  std::vector<FileDescriptor> _descriptors;
  bool _mayHaveLeftSome = false;
};

class FrameWriter {
 public:
  void enqueue(Frame frame);

  // Writes as much as the socket takes. False when it fails with the peer still there; what was meant for a peer that
  // has gone is just dropped, so that its last words can still be read.
  [[nodiscard]] bool flush(int socket);

  // Lets go of what is not yet written. What is in flight stays there.
  void dropBacklog();

  // The weight of what is not yet written.
  size_t backlog() const { return _backlog; }

  // Once asked to, the writer also counts the written frames that carried descriptors, until the peer has read them.
  // Until then the descriptors lie in the socket, out of this process's reach, and so does all that they hold: a large
  // archive's sealed memory among it.
  void countInFlight() { _countsInFlight = true; }
  size_t inFlight() const { return _inFlight; }
  // Forgets what is in flight once the peer has read all that was written to the socket.
  void settle(int socket);

  size_t unread() const { return _backlog + _inFlight; }

 private:
  std::deque<Frame> _frames;
  size_t _written = 0;  // Of the first frame.
  size_t _backlog = 0;
  size_t _inFlight = 0;
  bool _countsInFlight = false;
};

}  // namespace quodra::parlon
