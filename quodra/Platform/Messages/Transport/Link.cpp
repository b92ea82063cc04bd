#include <sys/epoll.h>
#include <sys/socket.h>

#include <quodra/Platform/Messages/Transport/Link.h>
#include <quodra/Platform/Queues/Poll.h>
#include <quodra/Platform/Queues/Queue.h>

namespace quodra::parlon {
namespace {

// Beyond the first weight a peer is left to wait; beyond the second it is dropped.
constexpr size_t kPauseWeight = size_t{1} << 20;
constexpr size_t kDropWeight = size_t{32} << 20;

constexpr Seconds kLingerTime{5};

bool shouldPause(const Link& link) {
  // The replies that this end waits for lie behind whatever else the peer has sent.
  if (!link.openCalls.empty()) return false;
  // Only a service waits for its peer to read. If both ends did, each could wait for the other.
  return link.load > kPauseWeight || (link.admission && link.writer.backlog() > kPauseWeight);
}

}  // namespace

void Link::rearm() {
  if (!isOpen) return;
  uint32_t events = 0;
  if (isListening && waitingCallers == 0) events |= shouldPause(*this) ? EPOLLRDHUP : EPOLLIN;
  if (writer.backlog() > 0) events |= EPOLLOUT;
  if (std::exchange(armedEvents, events) != events) watch->arm(events);
}

bool Link::write(Frame frame) {
  const size_t backlog = writer.backlog();
  if (backlog > kDropWeight) {
    writer = {};
    return false;
  }
  writer.enqueue(std::move(frame));
  return backlog > 0 || writer.flush(socket.get());
}

bool Link::isFlooded() const { return load > kDropWeight; }

void Link::close(const std::shared_ptr<Link>& link) {
  link->isOpen = false;
  link->watch.reset();
  const int socket = link->socket.get();
  const bool lingers = link->writer.backlog() > 0;
  ::shutdown(socket, lingers ? SHUT_RD : SHUT_RDWR);
  if (!lingers) return;

  Queue::global().async([link, socket, deadline = deadlineAfter(kLingerTime)] {
    while (link->writer.flush(socket) && link->writer.backlog() > 0 && waitForDescriptor(socket, POLLOUT, deadline)) {
    }
    ::shutdown(socket, SHUT_RDWR);
  });
}

}  // namespace quodra::parlon
