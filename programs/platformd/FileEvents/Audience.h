// Those whose streams hear the same changes: the owner and user 0 together, or one other user alone. Each audience has
// an inotify instance, a history with its own event IDs, and bounds of its own, so that another user spends only her
// own share, cannot make anyone else's stream drop events, and learns from her IDs nothing of changes that she could
// not list. Used on the service's serial queue.
#pragma once

#include <array>
#include <list>
#include <map>

#include <programs/platformd/FileEvents/History.h>
#include <programs/platformd/FileEvents/Subscriber.h>
#include <quodra/Platform/Messages/Admission.h>

namespace quodra::platformd {

class Audience {
 public:
  struct Bounds {
    size_t streamsPerUser;
    size_t pathBytes;  // Of the paths and exclusions that all the audience's streams were registered with.
    TreeWatcher::Bound watches;
    size_t historyBytes;
    size_t backlogBytes;
    size_t idleTrees;  // Watched on after their last stream has gone, so that there is a history to come back to.
  };
  static const Bounds kTrusted;
  static const Bounds kOtherUser;

  // Without a walker, the audience of the trusted users: the folders are opened with the service's own rights. Another
  // user's audience holds an admission of hers for its inotify descriptor.
  Audience(const Queue& queue, std::optional<Credentials> walker, const Bounds& bounds, Admission admission = nullptr);
  ~Audience();

  bool isEmpty() const { return _streams.empty(); }

  // Calls `onEmpty` on the queue when its last stream has gone.
  Result<PortMessage> registerStream(const PortMessage& request, const ProcessIdentity::Pointer& peer,
                                     std::function<void()> onEmpty);

  // These first take in every change made before the question.
  uint64_t currentID();
  uint64_t lastIDBefore(Date time, int32_t device);
  void purge(int32_t device, uint64_t upToID);

 private:
  struct Stream {
    std::unique_ptr<Subscriber> subscriber;
    uid_t user;
    size_t pathBytes;
    // One for each descriptor that the stream holds: the private port's receiver and the event port.
    std::array<Admission, 2> admissions;
    DescriptorSource requests;
  };

  struct Tree {
    size_t streamCount = 0;
    uint64_t watchedAfter = file_events::kSinceNow;  // The history has every later change; "now" while part of it is
                                                     // out of reach.
  };

  void catchUp();
  Result<> startWatcher();
  void record(Change change);
  bool isVisible(const Change& change);
  std::vector<std::string> realPaths(const std::string& base, const std::vector<std::string>& paths) const;

  void begin(Subscriber& subscriber, uint64_t sinceWhen, uint64_t watchedAfter);
  Result<uint64_t> retainTree(const std::string& root);
  void releaseTree(const std::string& root);
  void handlePrivate(std::list<Stream>::iterator stream, const ReceivePort& port);
  void unregisterStream(std::list<Stream>::iterator stream);

  const Queue _queue;
  const std::optional<Credentials> _walker;
  const Bounds& _bounds;
  const Admission _admission;
  History _history;
  Backlog _backlog;
  std::optional<TreeWatcher> _watcher;
  DescriptorSource _changes;
  std::map<std::string, Tree> _trees;
  std::deque<std::string> _idleTrees;     // Longest idle first.
  std::map<std::string, bool> _verdicts;  // Whether the walker may list a folder, while one drain lasts.
  size_t _pathBytes = 0;
  std::function<void()> _onEmpty;
  std::list<Stream> _streams;
};

}  // namespace quodra::platformd
