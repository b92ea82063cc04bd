/*
 * Carries port messages as single packets over Unix SOCK_SEQPACKET sockets, with open descriptors
 * passed beside the bytes. SendPort::send() has Packet::send() lay out the packet and sendPacket()
 * put it on the socket; ReceivePort::receive() goes the opposite way through receivePacket() and
 * Packet::receive(). SendPort::call() combines the two, with a fresh socket pair for the reply.
 * Packets are moved without blocking in the socket call: waiting happens in poll(), up to a
 * deadline. A receiver can also leave a Refusal on the socket, which the sender looks for once a
 * send or call has failed.
 */
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <climits>
#include <optional>

#include <quodra/Platform/Files/SealedMemory.h>
#include <quodra/Platform/Messages/ServiceSocket.h>
#include <quodra/Platform/Ports/Port.h>
#include <quodra/Platform/Ports/PortMessage.h>
#include <quodra/Platform/Queues/WorkerPool.h>

namespace quodra {
namespace {

// Covers the envelope, the groups and the message's bytes together. A region's contents do not
// count, since only its descriptor travels.
constexpr size_t kMaxPacketSize = size_t{64} << 10;
// The reply port, the attachments and an attached file.
constexpr size_t kMaxPassedDescriptors = PortMessage::kMaxDescriptors + 2;

// Room for the descriptors of one packet.
struct alignas(cmsghdr) ControlBuffer {
  std::array<uint8_t, CMSG_SPACE(kMaxPassedDescriptors * sizeof(int))> bytes{};
};

// False when the deadline passed first.
bool waitUntilReady(int socket, short events, Deadline deadline) {
  // Rounded up, so that 0.3 ms left becomes a wait of 1 ms; rounding down would give 0 and report
  // a timeout too early.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Deadline::clock::now()).count();
  if (left <= 0) return false;
  const BlockingScope blocking;
  pollfd request{socket, events, 0};
  // Whether poll() ends through readiness, a signal or the time limit makes no difference: the
  // callers try the socket again and come back with the same deadline.
  poll(&request, 1, static_cast<int>(std::min<int64_t>(left, INT_MAX)));
  return true;
}

// What a receiver that turns its sender away leaves on the socket for it. A sender reads nothing else there.
struct Refusal {
  static constexpr uint32_t kTag = 0x51445246;

  uint32_t tag = kTag;
  int32_t reason = 0;
};

// The reason for which the receiving end turned this sender away, if it did. It stays on the socket for every later
// call.
std::optional<Error> refusalOf(int socket) {
  Refusal refusal;
  // A receiver that goes with requests unread leaves a reset to be reported first, and only once.
  ssize_t size = recv(socket, &refusal, sizeof refusal, MSG_PEEK | MSG_DONTWAIT);
  if (size < 0 && errno == ECONNRESET) size = recv(socket, &refusal, sizeof refusal, MSG_PEEK | MSG_DONTWAIT);
  // A closed socket with nothing left (0), an error such as EAGAIN or a shorter packet all mean
  // that no refusal was found.
  if (size != sizeof refusal || refusal.tag != Refusal::kTag) return std::nullopt;
  return makeError(static_cast<Errno>(refusal.reason))
      .withDescription("The service serves no more connections of this user for the moment.");
}

bool isPortSocket(int descriptor) {
  const auto option = [descriptor](int name) {
    int value = -1;
    socklen_t size = sizeof value;
    // If this fails, as it does for a descriptor that is no socket, the value stays -1 and matches
    // neither constant below.
    getsockopt(descriptor, SOL_SOCKET, name, &value, &size);
    return value;
  };
  return option(SO_DOMAIN) == AF_UNIX && option(SO_TYPE) == SOCK_SEQPACKET;
}

// Every call says itself that it must not wait: the socket's own flags are shared with other processes.
Result<> sendPacket(int socket, ByteView bytes, std::span<const int> descriptors, Deadline deadline) {
  iovec data{const_cast<uint8_t*>(bytes.data()), bytes.size()};
  ControlBuffer control;
  msghdr header{};
  header.msg_iov = &data;
  header.msg_iovlen = 1;
  if (!descriptors.empty()) {
    header.msg_control = &control;
    // CMSG_SPACE() counts the padding at the end and CMSG_LEN() does not: on 64-bit Linux three
    // descriptors, 12 bytes, give 32 and 28. The receiver works out the number of descriptors from
    // the second. Callers may pass at most kMaxPassedDescriptors, which is the room in the buffer.
    header.msg_controllen = CMSG_SPACE(descriptors.size_bytes());
    cmsghdr* rights = CMSG_FIRSTHDR(&header);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(descriptors.size_bytes());
    std::memcpy(CMSG_DATA(rights), descriptors.data(), descriptors.size_bytes());
  }
  // A packet is sent whole or not at all, so a retry can use the same header unchanged.
  // MSG_NOSIGNAL makes a closed receiver show as EPIPE instead of a SIGPIPE that could end the
  // process.
  while (sendmsg(socket, &header, MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
    if (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN) return fail(PortError::InvalidDestination);
    if (errno != EAGAIN) return fail(PortError::NoResources);
    if (!waitUntilReady(socket, POLLOUT, deadline)) return fail(PortError::TimedOut);
  }
  return {};
}

Result<Bytes> receivePacket(int socket, std::vector<FileDescriptor>& descriptors, Deadline deadline) {
  ssize_t size;
  // Peeking into an empty buffer with MSG_TRUNC answers the packet's full length and leaves it
  // queued, so that the buffer below can be made to fit.
  while ((size = recv(socket, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT)) < 0 && errno == EAGAIN) {
    if (!waitUntilReady(socket, POLLIN, deadline)) return fail(PortError::TimedOut);
  }
  // A closed other end reads as 0 once the queue is empty. Errors other than EAGAIN are reported
  // in the same way.
  if (size <= 0) return fail(PortError::NoSenders);

  // An oversized packet is cut to the limit and then fails the MSG_TRUNC check: of 70000 bytes,
  // 65536 are read and the message is refused.
  Bytes bytes(std::min(static_cast<size_t>(size), kMaxPacketSize));
  iovec data{bytes.data(), bytes.size()};
  ControlBuffer control;
  msghdr header{};
  header.msg_iov = &data;
  header.msg_iovlen = 1;
  header.msg_control = &control;
  header.msg_controllen = sizeof control;
  if (recvmsg(socket, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC) < 0) return fail(PortError::NoResources);
  if (const cmsghdr* rights = CMSG_FIRSTHDR(&header); rights && rights->cmsg_type == SCM_RIGHTS) {
    // cmsg_len includes the header, so two descriptors give CMSG_LEN(8): the loop runs at 0 and 4
    // and stops at 8.
    for (size_t at = 0; CMSG_LEN(at) < rights->cmsg_len; at += sizeof(int)) {
      descriptors.emplace_back(loadUnaligned<int>(CMSG_DATA(rights) + at));
    }
  }
  // Checked only after the descriptors have owners, so that those of a refused packet are not left
  // open.
  if (header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) return fail(PortError::InvalidData);
  return bytes;
}

}  // namespace

// A message on the socket: an envelope, the supplementary groups, then the message's bytes. The reply port, each
// attachment but an empty region, and the attached file are passed as descriptors, in that order; a region is sealed
// memory.
struct PortMessage::Packet {
  // None must stay zero: an envelope starts out zeroed, and receive() skips the slots that were
  // never filled.
  enum class Kind : uint8_t { None, Port, Region, EmptyRegion };

  // Travels as its raw memory, so both ends must agree on the order and size of the fields.
  struct Envelope {
    std::array<Kind, kMaxDescriptors> attachments;
    uint16_t hasReplyPort;
    uint16_t hasCredentials;
    uint32_t user;
    uint32_t group;
    uint32_t groupCount;
    uint16_t hasFile;
    uint16_t hasAllowance;
    uint64_t allowedFiles;
    uint64_t allowedBytes;
  };

  static Result<> send(const PortMessage& message, int socket, Deadline deadline) {
    Envelope envelope{};
    std::vector<int> descriptors;
    // Keeps the sealed memory open until the packet is sent, since the list of descriptors holds
    // bare numbers and owns nothing.
    std::vector<SealedMemory> regions;
    envelope.hasReplyPort = message._replyPort.has_value();
    if (message._replyPort) descriptors.push_back(message._replyPort->descriptor());
    for (size_t i = 0; i < message._attachments.size(); ++i) {
      envelope.attachments[i] = QD_TRY(pack(message._attachments[i], descriptors, regions));
    }
    // Without credentials the defaults fill the fields, and hasCredentials tells the receiver to
    // ignore them.
    const Credentials credentials = message._credentials.value_or(Credentials{});
    envelope.hasCredentials = message._credentials.has_value();
    envelope.user = credentials.user;
    envelope.group = credentials.group;
    envelope.groupCount = credentials.supplementaryGroups.size();
    envelope.hasFile = message._file != nullptr;
    if (message._file) descriptors.push_back(message._file->get());
    envelope.hasAllowance = message._allowance.has_value();
    if (message._allowance) {
      envelope.allowedFiles = message._allowance->files;
      envelope.allowedBytes = message._allowance->bytes;
    }

    Bytes bytes = copyBytes(bytesOf(envelope));
    for (const gid_t& group : credentials.supplementaryGroups) append(bytes, bytesOf(group));
    append(bytes, message._bytes);
    if (bytes.size() > kMaxPacketSize) return fail(PortError::InvalidData);
    return sendPacket(socket, bytes, descriptors, deadline);
  }

  static Result<PortMessage> receive(int socket, Deadline deadline) {
    std::vector<FileDescriptor> descriptors;
    const Bytes bytes = QD_TRY(receivePacket(socket, descriptors, deadline));
    if (bytes.size() < sizeof(Envelope)) return fail(PortError::InvalidData);
    const auto envelope = loadUnaligned<Envelope>(bytes.data());
    // Computed in 64 bits, so that a groupCount near 2^32 gives a start beyond the packet, which
    // the next check refuses, rather than wrapping to a small one. With 4-byte gid_t, three groups
    // put the message 12 bytes after the envelope.
    const uint64_t start = sizeof envelope + uint64_t{envelope.groupCount} * sizeof(gid_t);
    if (start + kHeaderSize > bytes.size()) return fail(PortError::InvalidData);

    PortMessage message(0);
    message._bytes = copyBytes(ByteView(bytes).subspan(start));
    if (envelope.hasCredentials) {
      auto& groups = message._credentials.emplace(Credentials{envelope.user, envelope.group}).supplementaryGroups;
      for (size_t at = sizeof envelope; at < start; at += sizeof(gid_t)) {
        groups.push_back(loadUnaligned<gid_t>(&bytes[at]));
      }
    }
    // Descriptors are claimed from the front, so the order here must match the order in which
    // send() pushed them. Any left over go when the vector does.
    std::span<FileDescriptor> unclaimed = descriptors;
    // std::get cannot fail here: for Kind::Port, unpack() answers a SendPort or an error.
    if (envelope.hasReplyPort) message._replyPort = std::get<SendPort>(QD_TRY(unpack(Kind::Port, unclaimed)));
    for (const Kind kind : envelope.attachments) {
      if (kind != Kind::None) message._attachments.push_back(QD_TRY(unpack(kind, unclaimed)));
    }
    if (envelope.hasFile) {
      if (unclaimed.empty()) return fail(PortError::InvalidData);
      message._file = std::make_shared<const FileDescriptor>(std::move(unclaimed.front()));
    }
    if (envelope.hasAllowance) message._allowance = CopyAllowance{envelope.allowedFiles, envelope.allowedBytes};
    return message;
  }

  static Result<Kind> pack(const Attachment& attachment, std::vector<int>& descriptors,
                           std::vector<SealedMemory>& regions) {
    if (const auto* port = std::get_if<SendPort>(&attachment)) {
      descriptors.push_back(port->descriptor());
      return Kind::Port;
    }
    const auto& region = std::get<Data>(attachment);
    if (region.empty()) return Kind::EmptyRegion;
    if (region.size() > kMaxRegionSize) return fail(PortError::InvalidData);
    const auto memory = SealedMemory::create(region);
    if (!memory) return fail(PortError::NoResources);
    // The copy in regions owns the descriptor; only its number goes into the list.
    descriptors.push_back(regions.emplace_back(*memory).descriptor());
    return Kind::Region;
  }

  static Result<Attachment> unpack(Kind kind, std::span<FileDescriptor>& unclaimed) {
    if (kind == Kind::EmptyRegion) return Attachment(Data());
    if (unclaimed.empty()) return fail(PortError::InvalidData);
    // Taken off the span before it is examined, so that a descriptor of the wrong sort is dropped
    // on return and is not offered to the next claim.
    FileDescriptor descriptor = std::move(unclaimed.front());
    unclaimed = unclaimed.subspan(1);
    if (kind == Kind::Port && isPortSocket(descriptor.get())) return Attachment(SendPort(std::move(descriptor)));
    // Also reached by a Port whose descriptor is not a Unix SOCK_SEQPACKET socket, and by a value
    // outside the enum, since the kind comes straight from the packet.
    if (kind != Kind::Region) return fail(PortError::InvalidData);
    const auto memory = SealedMemory::adopt(std::move(descriptor));
    if (!memory || memory->bytes().size() > kMaxRegionSize) return fail(PortError::InvalidData);
    return Attachment(Data(memory->bytes(), std::make_shared<SealedMemory>(*memory)));
  }
};

Result<Port> Port::create() {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return fail(PortError::NoResources);
  // Both ends of a socket pair are alike; which one receives is settled here. SOCK_CLOEXEC keeps
  // them out of programs that the process executes.
  return Port{ReceivePort(FileDescriptor(ends[0])), SendPort(FileDescriptor(ends[1]))};
}

Result<SendPort> SendPort::lookUp(std::string_view serviceName) {
  auto socket = ServiceSocket::connect(serviceName, SOCK_SEQPACKET);
  if (!socket) return fail(makeError(PortError::UnknownService).withUnderlying(socket.error()));
  return SendPort(std::move(*socket));
}

Result<> SendPort::send(PortMessage message, Seconds timeout) const {
  message.addressTo(*this);
  auto sent = PortMessage::Packet::send(message, descriptor(), deadlineAfter(timeout));
  // Only a lost receiver prompts the search for a refusal, whose reason then replaces
  // InvalidDestination. Other failures, such as a timeout, are returned as they are.
  if (sent.is(PortError::InvalidDestination)) {
    if (auto refusal = refusalOf(descriptor())) return fail(std::move(*refusal));
  }
  return sent;
}

// Each call has a reply port of its own, whose only sender goes to the server: its loss is the server's death.
Result<PortMessage> SendPort::call(PortMessage request, Seconds timeout) const {
  // Fixed before sending, so that both halves share one timeout: if it is 5 s and sending takes 2
  // s, the reply has 3 s left.
  const Deadline deadline = deadlineAfter(timeout);
  const int32_t replyID = request.makeReply().id();
  Port replies = QD_TRY(Port::create());
  // Moved rather than copied, as the request is into send(): a sender kept open in this process
  // would hide the server's death, and the call would wait until its deadline.
  request._replyPort = std::move(replies.sender);
  QD_TRY(send(std::move(request), timeout));

  auto reply = replies.receiver.receive(deadline - Deadline::clock::now());
  // Either the last reply sender was closed without a word, or a SendOnce notice came in place of
  // the reply. A refusal, if there is one, explains it better than ServerDied.
  const bool isDropped =
      reply.is(PortError::NoSenders) || (reply && reply->id() == static_cast<int32_t>(PortNotice::SendOnce));
  if (isDropped) {
    if (auto refusal = refusalOf(descriptor())) return fail(std::move(*refusal));
    return fail(PortError::ServerDied);
  }
  if (!reply) return reply;
  if (reply->id() != replyID) return fail(PortError::ReplyMismatch);
  // A reply of this form holds a return code: nonzero becomes the call's error, and zero lets the
  // reply through.
  if (reply->hasForm(PortMessage::kShortReplySize)) {
    if (const int32_t code = *reply->read<int32_t>(PortMessage::kReturnCodeOffset)) return fail(PortError{code});
  }
  return reply;
}

bool SendPort::isDead() const {
  // With no events asked for, poll() reports only a hang-up, an error or an invalid descriptor, so
  // unread data does not count as death. The zero timeout keeps it from waiting.
  pollfd request{descriptor(), 0, 0};
  return poll(&request, 1, 0) > 0;
}

// Writes from the receiving end back to the sender, where refusalOf() peeks for it. It does not
// wait, and a failure to send is ignored.
void ReceivePort::turnAway(Errno reason) const {
  const Refusal refusal{.reason = static_cast<int32_t>(reason)};
  (void)::send(descriptor(), &refusal, sizeof refusal, MSG_DONTWAIT | MSG_NOSIGNAL);
}

Result<PortMessage> ReceivePort::receive(Seconds timeout) const {
  auto message = PortMessage::Packet::receive(descriptor(), deadlineAfter(timeout));
  if (message) message->deliverTo(*this);
  return message;
}

}  // namespace quodra
