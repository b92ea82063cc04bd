/*
 * Turns frames into bytes on a stream socket and back, and checks what arrives before using it.
 * Frame::make() enforces the limits and fills in the header's sizes; FrameWriter queues the frame
 * and sends it in as many pieces as the socket takes. FrameReader gathers bytes and descriptors in
 * two separate lists and pairs them by the counts in the headers, which works only while both
 * lists keep their order. takeArchive() then undoes what make() did to a large archive.
 */
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include <quodra/Platform/Files/SealedMemory.h>
#include <quodra/Platform/Messages/Transport/Frame.h>

namespace quodra::parlon {
namespace {

constexpr size_t kReadSize = size_t{32} << 10;
constexpr size_t kFrameWeight = 512;
constexpr size_t kDescriptorWeight = size_t{256} << 10;

struct alignas(cmsghdr) ControlBuffer {
  char bytes[CMSG_SPACE(kMaxDescriptors * sizeof(int))];
};

// The priority is a raw byte from the peer, so it may be none of the enumerators.
bool isKnown(Priority priority) {
  switch (priority) {
    case Priority::Background:
    case Priority::Utility:
    case Priority::Default:
    case Priority::UserInitiated:
    case Priority::UserInteractive: return true;
  }
  return false;
}

// Must pass before a received header's sizes are used. An archive that is not inline needs at
// least one descriptor, since takeArchive() takes the last one without looking.
bool isWellFormed(const FrameHeader& header) {
  return header.kind >= FrameKind::Message && header.kind <= FrameKind::Goodbye && isKnown(header.priority) &&
         header.nameSize <= kMaxNameSize && header.archiveSize <= kMaxArchiveSize &&
         header.descriptorCount <= kMaxDescriptors && (header.archiveIsInline() || header.descriptorCount > 0);
}

// A name of 5 bytes and an archive of 100 make 32 + 5 + 100 = 137. With an archive of 100,000
// bytes, which travels as a descriptor, it is 37.
size_t sizeOnStream(const FrameHeader& header) {
  return sizeof header + header.nameSize + (header.archiveIsInline() ? header.archiveSize : 0);
}

void adoptDescriptors(msghdr& message, std::vector<FileDescriptor>& descriptors) {
  const cmsghdr* rights = CMSG_FIRSTHDR(&message);
  if (!rights || rights->cmsg_level != SOL_SOCKET || rights->cmsg_type != SCM_RIGHTS) return;
  // CMSG_LEN(offset) stays below cmsg_len as long as another descriptor follows: with two of them,
  // offsets 0 and 4 pass and 8 ends the loop.
  for (size_t offset = 0; CMSG_LEN(offset) < rights->cmsg_len; offset += sizeof(int)) {
    int descriptor;
    std::memcpy(&descriptor, CMSG_DATA(rights) + offset, sizeof descriptor);
    descriptors.emplace_back(descriptor);
  }
}

// The message points into `control`, which must therefore outlive the sendmsg() call.
void attachDescriptors(const std::vector<FileDescriptor>& descriptors, ControlBuffer& control, msghdr& message) {
  control = {};
  message.msg_control = control.bytes;
  message.msg_controllen = CMSG_SPACE(descriptors.size() * sizeof(int));
  cmsghdr* rights = CMSG_FIRSTHDR(&message);
  rights->cmsg_level = SOL_SOCKET;
  rights->cmsg_type = SCM_RIGHTS;
  rights->cmsg_len = CMSG_LEN(descriptors.size() * sizeof(int));
  for (size_t i = 0; i < descriptors.size(); ++i) {
    const int descriptor = descriptors[i].get();
    std::memcpy(CMSG_DATA(rights) + i * sizeof descriptor, &descriptor, sizeof descriptor);
  }
}

ssize_t sendFrom(size_t offset, Frame& frame, int socket) {
  iovec pieces[] = {{&frame.header, sizeof frame.header},
                    {frame.name.data(), frame.name.size()},
                    {frame.archive.bytes.data(), frame.archive.bytes.size()}};
  msghdr message{};
  message.msg_iov = pieces;
  message.msg_iovlen = std::size(pieces);
  ControlBuffer control;
  // Only the first piece of a frame carries the descriptors; attached to a later one too, they
  // would arrive twice.
  if (offset == 0 && !frame.archive.descriptors.empty()) attachDescriptors(frame.archive.descriptors, control, message);
  // Skips what has been sent. With a name of 5, an archive of 100 and an offset of 35, it skips
  // 32, 3 and 0 bytes, which leaves 0, 2 and 100.
  for (iovec& piece : pieces) {
    const size_t skipped = std::min(offset, piece.iov_len);
    piece = {static_cast<char*>(piece.iov_base) + skipped, piece.iov_len - skipped};
    offset -= skipped;
  }
  return ::sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

Result<Frame> Frame::make(FrameHeader header, std::string_view name, Archive archive) {
  // Set first, because archiveIsInline() goes by it.
  header.archiveSize = archive.bytes.size();
  // The sealed memory takes a place of its own, so a large archive may bring 31 descriptors, not
  // 32.
  const size_t descriptorCount = archive.descriptors.size() + (header.archiveIsInline() ? 0 : 1);
  if (name.size() > kMaxNameSize || header.archiveSize > kMaxArchiveSize || descriptorCount > kMaxDescriptors) {
    return fail(PlatformError::MessageInvalid);
  }
  header.nameSize = static_cast<uint32_t>(name.size());
  header.descriptorCount = static_cast<uint8_t>(descriptorCount);

  if (!header.archiveIsInline()) {
    const auto memory = QD_TRY(SealedMemory::create(archive.bytes));
    // Last in the list, where takeArchive() looks for it. The bytes are then emptied, so that
    // sendFrom() sends just what sizeOnStream() counts.
    archive.descriptors.push_back(QD_TRY(FileDescriptor::duplicate(memory.descriptor())));
    archive.bytes = Bytes();
  }
  return Frame{header, std::string(name), std::move(archive)};
}

// Moves the archive out of the frame, so it can be taken once.
Result<Archive> Frame::takeArchive() {
  if (header.archiveIsInline()) return std::move(archive);

  const auto memory = QD_TRY(SealedMemory::adopt(std::move(archive.descriptors.back())));
  // The frame was weighed by the size in its header, so memory of another size is refused.
  if (memory.bytes().size() != header.archiveSize) return fail(PlatformError::MessageInvalid);
  archive.descriptors.pop_back();
  archive.bytes.assign(memory.bytes().begin(), memory.bytes().end());
  return std::move(archive);
}

// Goes by the header alone, so it is the same before and after the archive is taken, and the
// writer subtracts just what it added. A name of 100 bytes, an archive of 1,000 and two
// descriptors weigh 512 + 100 + 1,000 + 524,288 = 525,900.
size_t Frame::weight() const {
  return kFrameWeight + header.nameSize + header.archiveSize + header.descriptorCount * kDescriptorWeight;
}

bool FrameReader::read(int socket, std::vector<Frame>& frames, bool waits) {
  Bytes::value_type chunk[kReadSize];
  iovec piece{chunk, sizeof chunk};
  ControlBuffer control;
  msghdr message{};
  message.msg_iov = &piece;
  message.msg_iovlen = 1;
  message.msg_control = control.bytes;
  message.msg_controllen = sizeof control.bytes;

  const ssize_t count = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC | (waits ? 0 : MSG_DONTWAIT));
  _mayHaveLeftSome = count > 0 && (count == ssize_t{kReadSize} || message.msg_controllen > 0);
  // A wait ends in EAGAIN when the socket's timeout passes, and in EINTR when a signal comes.
  if (count <= 0) return count < 0 && (errno == EAGAIN || errno == EINTR);
  // Adopted before the check for truncation, so that those that did arrive are closed with the
  // reader.
  adoptDescriptors(message, _descriptors);
  // With descriptors lost, for want of room in this process, the rest could be given to the wrong frames.
  if (message.msg_flags & MSG_CTRUNC) return false;

  // Most reads begin and end with whole frames, which are taken from the chunk without copying it on first.
  if (_bytes.empty()) {
    ByteView rest{chunk, static_cast<size_t>(count)};
    if (!takeFrames(rest, frames)) return false;
    _bytes.assign(rest.begin(), rest.end());
  } else {
    _bytes.insert(_bytes.end(), chunk, chunk + count);
    ByteView rest = _bytes;
    if (!takeFrames(rest, frames)) return false;
    // `rest` is a view of the end of _bytes, so what lies before it has been taken.
    _bytes.erase(_bytes.begin(), _bytes.end() - rest.size());
  }
  // Descriptors that are left over can only belong to the one frame that is not complete yet.
  return _descriptors.size() <= (_bytes.empty() ? 0 : kMaxDescriptors);
}

bool FrameReader::takeFrames(ByteView& rest, std::vector<Frame>& frames) {
  while (rest.size() >= sizeof(FrameHeader)) {
    FrameHeader header{};
    std::memcpy(&header, rest.data(), sizeof header);
    // Descriptors come with a frame's first byte, so they are here by the time its header is
    // whole; too few means a broken stream.
    if (!isWellFormed(header) || header.descriptorCount > _descriptors.size()) return false;
    const size_t size = sizeOnStream(header);
    // The frame's bytes and descriptors stay for the next read, which parses the header again.
    if (rest.size() < size) break;

    const ByteView name = rest.subspan(sizeof header, header.nameSize);
    const ByteView archive = rest.subspan(sizeof header + header.nameSize, size - sizeof header - header.nameSize);
    const auto descriptorsEnd = _descriptors.begin() + header.descriptorCount;
    // Made in the list, and the name copied as a whole rather than byte by byte.
    frames.push_back(Frame{header, std::string(asText(name))});
    Frame& frame = frames.back();
    frame.archive.bytes.assign(archive.begin(), archive.end());
    std::move(_descriptors.begin(), descriptorsEnd, std::back_inserter(frame.archive.descriptors));
    _descriptors.erase(_descriptors.begin(), descriptorsEnd);
    rest = rest.subspan(size);
  }
  return true;
}

void FrameWriter::enqueue(Frame frame) {
  _backlog += frame.weight();
  _frames.push_back(std::move(frame));
}

bool FrameWriter::flush(int socket) {
  while (!_frames.empty()) {
    Frame& frame = _frames.front();
    const ssize_t count = sendFrom(_written, frame, socket);
    if (count < 0) {
      // The socket is full. The frame stays in front, and _written says where the next flush goes
      // on.
      if (errno == EAGAIN) return true;
      const bool peerHasGone = errno == EPIPE || errno == ECONNRESET;
      dropBacklog();
      return peerHasGone;
    }
    _written += static_cast<size_t>(count);
    if (_written == sizeOnStream(frame.header)) {
      _written = 0;
      _backlog -= frame.weight();
      if (_countsInFlight && frame.header.descriptorCount > 0) _inFlight += frame.weight();
      _frames.pop_front();
    }
  }
  return true;
}

// A frame cut short leaves the peer waiting for its rest, so no other frame may follow on this
// socket.
void FrameWriter::dropBacklog() {
  // A frame begun is in flight already, with its descriptors, which rode on its first byte.
  if (_countsInFlight && _written > 0 && _frames.front().header.descriptorCount > 0) {
    _inFlight += _frames.front().weight();
  }
  _frames.clear();
  _written = 0;
  _backlog = 0;
}

// The socket counts what it holds for the peer, buffers and their overhead, until the peer has read it. A buffer being
// let go may still count one unit as the wake-up for it comes, which no buffer that holds anything could.
void FrameWriter::settle(int socket) {
  int queued = 0;
  // All or nothing: while the peer has read only some of the frames, the whole weight still
  // counts.
  if (_inFlight > 0 && ::ioctl(socket, SIOCOUTQ, &queued) == 0 && queued <= 1) _inFlight = 0;
}

}  // namespace quodra::parlon
