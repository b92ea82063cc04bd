// One client's stream: picks the changes that are its business, and sends them in batches without ever waiting for the
// client. Used on one serial queue.
#pragma once

#include <cstdint>
#include <deque>

#include <programs/platformd/FileEvents/TreeWatcher.h>
#include <quodra/Platform/Process/ProcessIdentity.h>
#include <quodra/Platform/Queues/DescriptorSource.h>
#include <quodra/Platform/Queues/Timer.h>

namespace quodra::platformd {

// What the streams of one user together hold of events not yet sent.
struct Backlog {
  size_t bytes = 0;
  size_t mostBytes = SIZE_MAX;
};

class Subscriber {
 public:
  // Relative paths start at `base`, the mount point of the stream's device. `roots` and `exclusions` are the real paths
  // of the registration's. The backlog outlives the subscriber.
  Subscriber(const file_events::Registration& registration, std::string base, std::vector<std::string> roots,
             std::vector<std::string> exclusions, SendPort eventPort, ProcessIdentity::Pointer peer, const Queue& queue,
             Backlog& backlog);
  ~Subscriber();

  // The real paths of the trees that it watches.
  const std::vector<std::string>& roots() const { return _roots; }

  void offer(const Change& change);
  // Tells the client that it has missed changes.
  void reportLoss(uint64_t id);
  void endHistory(uint64_t id);
  // Sends what is waiting without regard to the latency, and returns the last ID among all that was or is being sent.
  uint64_t flush();

 private:
  bool wants(const Change& change) const;
  bool peerMaySee(const std::string& path) const;
  void enqueue(file_events::Event event);
  void sendWhatIsDue();
  void take(const file_events::Event& event);
  void give(const file_events::Event& event);

  const int32_t _device;
  const std::string _base;
  const std::vector<std::string> _roots;
  const std::vector<std::string> _exclusions;
  const Seconds _latency;
  const bool _wantsFileIDs;
  const SendPort _eventPort;
  const ProcessIdentity::Pointer _peer;
  const Queue _queue;
  Backlog& _backlog;

  std::deque<file_events::Event> _unsent;
  size_t _dueCount = 0;  // Of those at the front, which only wait for room in the port.
  uint64_t _lastID = 0;
  Timer _latencyTimer;
  DescriptorSource _room;
};

}  // namespace quodra::platformd
