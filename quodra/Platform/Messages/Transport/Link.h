// One socket of a connection, with all that ends when the socket does; a client gets a new link each time it
// reconnects. It also decides when to stop reading, so that no peer can make this process grow without bound: neither
// with one connection nor, on a service's end, with all of its client's connections together. The connection's mutex
// guards it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

#include <quodra/Platform/Messages/Admission.h>
#include <quodra/Platform/Messages/Transport/Frame.h>
#include <quodra/Platform/Messages/Transport/SocketWatch.h>
#include <quodra/Platform/Queues/Block.h>
#include <quodra/Platform/Queues/Time.h>

namespace quodra::parlon {

struct Link {
  // Gets the reply, or why there will be none. It runs with the connection's mutex held.
  using CallEnding = UniqueFunction<void(Result<Frame>)>;

  Link() = default;
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;
  ~Link();

  // Brings the watch in line with the state below.
  void rearm();

  // False when the link must be dropped: it broke, or the peer (or its client, over all its connections) has long
  // stopped reading.
  [[nodiscard]] bool write(Frame frame);

  // Writes what the socket takes. False when it broke.
  [[nodiscard]] bool flush();

  // Counts a request against the connection and its client. False, counting nothing, when the client holds too much.
  [[nodiscard]] bool takeLoad(size_t weight);
  // Counts a reply, before it is written, as unread by the client. False, counting nothing, when it would take the
  // client past what it may leave unread.
  [[nodiscard]] bool reserveUnread(size_t weight);
  void giveLoad(size_t weight);

  // Whether the peer went on sending, past all measure, while it was being read for the sake of a reply.
  bool isFlooded() const;

  // Has a read that waits on the socket end by `deadline`, or at most a moment after. The socket keeps its timeout from
  // call to call, so it is changed only when it would end the wait late, or wake it long before. False when the
  // deadline has passed or the timeout cannot be set.
  [[nodiscard]] bool limitWaitingReads(Deadline deadline);

  // Takes the link out of use. What is not yet written gets a few seconds more, on a worker. On a service's end, the
  // link then stays, with its admission, until the peer has read or let go of all that was written.
  static void close(const std::shared_ptr<Link>& link);

  FileDescriptor socket;
  std::optional<SocketWatch> watch;
  FrameReader reader;
  // The list that the reader fills, kept empty between reads so that a message costs it no allocation.
  std::vector<Frame> received;
  FrameWriter writer;
  std::unordered_map<uint64_t, CallEnding> openCalls;
  // The entry of the call answered last, empty, which the next call takes so that a call costs the table no allocation.
  std::unordered_map<uint64_t, CallEnding>::node_type spareCall;

  // Set on a service's end: the client's share of the connection limit and of memory, held until its last request is
  // released.
  Admission admission;
  // Rearms the link, once the client's share has room again. Set by the connection; it holds both weakly.
  std::function<void()> onRoom;
  bool waitsForRoom = false;
  size_t chargedUnread = 0;  // What the client's share counts of the writer's backlog and of what is in flight.

  size_t load = 0;  // The weight of the requests that are not yet released.
  // What the watch was last armed with; none makes the next rearm() arm it, and so look at the socket again.
  std::optional<uint32_t> armedEvents = 0;
  bool isOpen = true;
  bool isListening = false;

  // While threads wait for replies, they do the reading in place of the watch, and one of them polls at a time.
  size_t waitingCallers = 0;
  bool isBeingPolled = false;
  // On a client's end the socket blocks, and every read and write but the one that waits for a reply says not to. That
  // read waits under the socket's timeout, which is none, or this, once it has been set.
  bool readsCanWait = false;
  std::optional<Deadline::duration> readTimeout;

  // Whether the peer may send what no call of this end asked for: true on a service's end, and once this end has an
  // object for the peer. Until then an idle client's watch asks only for a hang-up, which the kernel reports unasked,
  // so that a synchronous call need not change the watch before and after.
  bool hearsUnasked = false;
};

}  // namespace quodra::parlon
