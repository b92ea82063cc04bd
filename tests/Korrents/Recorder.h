// A stream of the test's on a queue, and what it has heard.
#pragma once

#include <map>

#include <quodra/Korrents/Korrents.h>
#include <tests/Support/Testing.h>

namespace quodra::test {

using EventFlags = Flags<KorrentEventFlag>;

// So long that only a flush delivers.
inline constexpr Seconds kHour{3600};

// A stream, and all that it has delivered.
class Recorder {
 public:
  explicit Recorder(const std::string& root, Seconds latency = kHour, KorrentEventId since = kKorrentEventIdSinceNow,
                    Flags<KorrentStreamFlag> flags = {})
      : Recorder(std::vector<std::string>{root}, latency, since, flags) {}
  explicit Recorder(const std::vector<std::string>& roots, Seconds latency = kHour,
                    KorrentEventId since = kKorrentEventIdSinceNow, Flags<KorrentStreamFlag> flags = {})
      : stream(KorrentStreamCreate(callback(), roots, since, latency, flags)) {}
  ~Recorder() {
    KorrentStreamStop(stream);
    KorrentStreamInvalidate(stream);
    _queue.sync([] {});
  }

  KorrentStreamCallback callback() {
    return [this](const KorrentStreamRef&, std::span<const KorrentEvent> batch) {
      _queue.sync([&] { _events.insert(_events.end(), batch.begin(), batch.end()); });
    };
  }
  void start() { ASSERT_TRUE(tryStart()); }
  // False when the service refused the stream.
  bool tryStart() {
    KorrentStreamSetDispatchQueue(stream, _queue);
    return KorrentStreamStart(stream);
  }
  std::vector<KorrentEvent> take() {
    return _queue.sync([&] { return std::exchange(_events, {}); });
  }
  // The flags of each path since the last call.
  std::map<std::string, EventFlags> flush() {
    KorrentStreamFlushSync(stream);
    std::map<std::string, EventFlags> flags;
    for (const KorrentEvent& event : take()) flags[event.path] |= event.flags;
    return flags;
  }
  bool hears(const std::string& path, EventFlags flags) {
    return eventually([&] {
      const auto events = take();
      return std::any_of(events.begin(), events.end(),
                         [&](const KorrentEvent& event) { return event.path == path && event.flags.hasAll(flags); });
    });
  }

 private:
  const Queue _queue = Queue::serial("recorder");
  std::vector<KorrentEvent> _events;

 public:
  KorrentStreamRef stream;
};

}  // namespace quodra::test
