#include <sys/epoll.h>
#include <sys/socket.h>

#include <mutex>

#include <quodra/Platform/Messages/Transport/Link.h>
#include <quodra/Platform/Queues/Poll.h>
#include <quodra/Platform/Queues/Queue.h>

namespace quodra::parlon {
namespace {

// Beyond the first weight a peer is left to wait; beyond the second it is dropped. Its client's share has bounds of
// its own (see Admission.h).
constexpr size_t kPauseWeight = size_t{1} << 20;
constexpr size_t kDropWeight = size_t{32} << 20;

constexpr Seconds kLingerTime{5};

// How late a waiting read may end, and beyond what wait it has no timeout at all.
constexpr auto kReadTimeoutSlack = std::chrono::milliseconds(1);
constexpr auto kEndlessWait = std::chrono::hours(24 * 7);

bool shouldPause(Link& link) {
  // The replies that this end waits for lie behind whatever else the peer has sent.
  if (!link.openCalls.empty()) return false;
  if (link.load > kPauseWeight) return true;
  // Only a service waits for its peer to read. If both ends did, each could wait for the other.
  if (!link.admission) return false;
  if (link.writer.unread() > kPauseWeight) return true;
  // Held up by the client's other connections, whose progress wakes this one.
  if (!link.waitsForRoom && link.admission->isOverPause())
    link.waitsForRoom = link.admission->callWhenRoom(link.onRoom);
  return link.waitsForRoom;
}

// Brings the client's share in line with what the peer has not read.
void chargeUnread(Link& link) {
  if (!link.admission) return;
  const size_t unread = link.writer.unread();
  if (unread > link.chargedUnread) link.admission->takeUnread(unread - link.chargedUnread);
  if (unread < link.chargedUnread) link.admission->giveUnread(link.chargedUnread - unread);
  link.chargedUnread = unread;
}

// What the peer has not read of a closed link lies in its socket, the descriptors of large archives among it, until
// it reads them or closes: the link, with its share of the client's connections and memory, stays until then. Every
// buffer that the peer lets go wakes the watch.
void keepUntilRead(const std::shared_ptr<Link>& link) {
  const int socket = link->socket.get();
  link->writer.settle(socket);
  if (link->writer.inFlight() == 0) return;

  auto mutex = std::make_shared<std::mutex>();
  const std::lock_guard lock(*mutex);
  // The watch holds the link, and lets go of it once it is read.
  auto watch = SocketWatch::create(
      socket,
      [link, mutex](uint32_t) {
        const std::lock_guard lock(*mutex);
        link->writer.settle(link->socket.get());
        if (link->writer.inFlight() == 0) link->watch.reset();
      },
      SocketWatch::Trigger::OnArrival);
  if (!watch) return;
  link->watch.emplace(std::move(*watch));
  link->watch->arm(EPOLLOUT);
}

}  // namespace

Link::~Link() {
  if (admission && chargedUnread > 0) admission->giveUnread(chargedUnread);
}

void Link::rearm() {
  if (!isOpen) return;
  uint32_t events = 0;
  const bool mayHear = hearsUnasked || !openCalls.empty();
  // The peer's end of its stream is asked for too, so that its report says why the stream will not grow.
  if (isListening && waitingCallers == 0 && mayHear) events |= shouldPause(*this) ? EPOLLRDHUP : EPOLLIN | EPOLLRDHUP;
  // A peer that reads what is in flight makes room to write, which is how this end learns of it.
  if (writer.backlog() > 0 || writer.inFlight() > 0) events |= EPOLLOUT;
  if (std::exchange(armedEvents, events) != events) watch->arm(events);
}

bool Link::write(Frame frame) {
  writer.settle(socket.get());
  const size_t unread = writer.unread();
  // Of a client that reads none of its replies, every connection that has some unread goes in turn.
  if (unread > kDropWeight || (admission && unread > 0 && admission->unread() > kClientDropWeight)) {
    writer.dropBacklog();
    chargeUnread(*this);
    return false;
  }
  const bool isWriting = writer.backlog() > 0;
  writer.enqueue(std::move(frame));
  const bool isSound = isWriting || writer.flush(socket.get());
  chargeUnread(*this);
  return isSound;
}

bool Link::flush() {
  const bool isSound = writer.flush(socket.get());
  writer.settle(socket.get());
  chargeUnread(*this);
  return isSound;
}

bool Link::reserveUnread(size_t weight) {
  if (!admission) return true;
  writer.settle(socket.get());
  chargeUnread(*this);
  if (!admission->takeUnreadIfRoom(weight)) return false;
  chargedUnread += weight;
  return true;
}

bool Link::takeLoad(size_t weight) {
  if (admission && !admission->takeIfRoom(weight)) return false;
  load += weight;
  return true;
}

void Link::giveLoad(size_t weight) {
  load -= weight;
  if (admission) admission->give(weight);
}

bool Link::isFlooded() const { return load > kDropWeight; }

bool Link::limitWaitingReads(Deadline deadline) {
  const auto left = deadline - Deadline::clock::now();
  if (left <= Deadline::duration::zero()) return false;
  // Zero stands for no timeout, as it does to the kernel.
  const auto wanted = left > kEndlessWait ? Deadline::duration::zero() : left;
  if (readTimeout) {
    const bool isEndless = *readTimeout == Deadline::duration::zero();
    const bool endsLate =
        wanted != Deadline::duration::zero() && (isEndless || *readTimeout > left + kReadTimeoutSlack);
    const bool wakesEarly = !isEndless && (wanted == Deadline::duration::zero() || *readTimeout < left / 2);
    if (!endsLate && !wakesEarly) return true;
  }
  // Rounded down, and never to zero, which would wait without end.
  const auto micros = std::max<int64_t>(std::chrono::duration_cast<std::chrono::microseconds>(wanted).count(),
                                        wanted == Deadline::duration::zero() ? 0 : 1);
  const timeval value{.tv_sec = micros / 1'000'000, .tv_usec = micros % 1'000'000};
  if (::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) != 0) return false;
  readTimeout = wanted;
  return true;
}

void Link::close(const std::shared_ptr<Link>& link) {
  link->isOpen = false;
  link->watch.reset();
  const int socket = link->socket.get();
  const bool lingers = link->writer.backlog() > 0;
  ::shutdown(socket, lingers ? SHUT_RD : SHUT_RDWR);
  if (!lingers) return keepUntilRead(link);

  Queue::global().async([link, socket, deadline = deadlineAfter(kLingerTime)] {
    while (link->flush() && link->writer.backlog() > 0 && waitForDescriptor(socket, POLLOUT, deadline)) {
    }
    link->writer.dropBacklog();
    chargeUnread(*link);
    ::shutdown(socket, SHUT_RDWR);
    keepUntilRead(link);
  });
}

}  // namespace quodra::parlon
