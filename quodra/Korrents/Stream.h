// The object behind KorrentStreamRef. One lock guards all of it, and is never held while the callback runs.
//
// Whatever the stream waits for lies in one epoll set, and that set is what a run loop or queue watches. So starting,
// stopping and reconnecting change the set and never the scheduling. Sources refer to the stream weakly.
#pragma once

#include <condition_variable>
#include <mutex>

#include <quodra/Korrents/Korrents.h>
#include <quodra/Korrents/RootWatcher.h>
#include <quodra/Platform/Core/FunctionRef.h>
#include <quodra/Platform/FileEvents/Protocol.h>
#include <quodra/Platform/Queues/DescriptorSource.h>

namespace quodra {

class KorrentStream : public std::enable_shared_from_this<KorrentStream> {
 public:
  KorrentStream(KorrentStreamCallback callback, file_events::Registration registration, FileDescriptor waitSet,
                std::optional<korrents::RootWatcher> rootWatcher);
  ~KorrentStream();

  int32_t device() const { return _registration.device; }
  const std::vector<std::string>& paths() const { return _registration.paths; }
  KorrentEventId latestEventID() const;
  // False for a stream that is started.
  bool setExclusions(std::vector<std::string> paths);

  void schedule(const RunLoop& runLoop, std::string_view mode);
  void unschedule(const RunLoop& runLoop, std::string_view mode);
  void setQueue(const std::optional<Queue>& queue);

  bool start();
  void stop();
  void invalidate();

  KorrentEventId flushAsync();
  void flushSync();

  enum class Detail : bool { Brief, Full };
  std::string description(Detail detail) const;

 private:
  using Lock = std::unique_lock<std::mutex>;

  // One registration with the service.
  struct Link {
    ReceivePort events;
    SendPort requests;
    KorrentEventId receivedID = 0;   // Handed to the callback, which may still be running.
    KorrentEventId deliveredID = 0;  // And it has returned.
  };

  bool isScheduled() const { return _runLoopSource || _queueSource; }
  Block makeHandler();
  void setWaitingFor(int descriptor, bool waiting);

  Result<> register_with_server(const SendPort& service, KorrentEventId sinceWhen);
  void dropLink();
  void halt();

  void handleReadiness();
  void deliverBatch(Lock& lock, const PortMessage& message);
  void reconnect(Lock& lock);
  void root_dir_event_callback(Lock& lock, size_t index, Flags<KorrentEventFlag> flags);
  void callBack(Lock& lock, std::span<const KorrentEvent> events);

  void runLoopUntil(Lock& lock, FunctionRef<bool()> isDone);

  const KorrentStreamCallback _callback;
  const FileDescriptor _waitSet;

  mutable std::mutex _mutex;
  std::condition_variable _progress;
  file_events::Registration _registration;  // Its sinceWhen is the latest event's ID.
  bool _awaitsHistory;
  bool _isStarted = false;
  bool _isInvalidated = false;
  std::shared_ptr<Link> _link;  // Null while stopped, and while the service is away.
  std::optional<korrents::RootWatcher> _rootWatcher;

  std::optional<RunLoopSource> _runLoopSource;
  std::optional<RunLoop> _runLoop;
  std::string _runLoopMode;
  std::optional<DescriptorSource> _queueSource;
};

}  // namespace quodra
