// Numbers the changes and keeps the latest, within a number of entries and of bytes. It starts empty with each run of
// the service, so the devices get new UUIDs then. Used on one serial queue.
#pragma once

#include <algorithm>
#include <deque>

#include <programs/platformd/FileEvents/TreeWatcher.h>
#include <quodra/Platform/Values/Date.h>

namespace quodra::platformd {

class History {
 public:
  struct Entry {
    Change change;
    Date time;
  };

  explicit History(size_t mostBytes = SIZE_MAX) : _mostBytes(mostBytes) {}

  uint64_t currentID() const { return _currentID; }
  // An ID that stands for a moment and for no change.
  uint64_t takeID() { return ++_currentID; }

  // Gives the change its ID.
  const Change& add(Change change) {
    while (!_entries.empty() && (_entries.size() == kCapacity || _bytes + weight(change) > _mostBytes)) {
      _completeAfter = std::max(_completeAfter, _entries.front().change.id);
      _bytes -= weight(_entries.front().change);
      _entries.pop_front();
    }
    change.id = takeID();
    _bytes += weight(change);
    _entries.push_back({std::move(change), Date::now()});
    return _entries.back().change;
  }

  // Oldest first.
  const std::deque<Entry>& entries() const { return _entries; }
  bool hasEverythingAfter(uint64_t id) const { return id >= _completeAfter && id <= _currentID; }

  // 0 when there is none.
  uint64_t lastIDBefore(Date time, int32_t device) const {
    const auto entry = std::find_if(_entries.rbegin(), _entries.rend(), [&](const Entry& each) {
      return each.change.device == device && each.time < time;
    });
    return entry == _entries.rend() ? 0 : entry->change.id;
  }

  void purge(int32_t device, uint64_t upToID) {
    std::erase_if(_entries, [&](const Entry& entry) {
      const bool isPurged = entry.change.device == device && entry.change.id <= upToID;
      if (isPurged) _bytes -= weight(entry.change);
      return isPurged;
    });
    _completeAfter = std::max(_completeAfter, std::min(upToID, _currentID));
  }

 private:
  static constexpr size_t kCapacity = 16384;

  static size_t weight(const Change& change) { return sizeof(Entry) + change.path.size(); }

  const size_t _mostBytes;
  size_t _bytes = 0;

  // Starting at the clock's microseconds keeps IDs rising from one run to the next.
  uint64_t _currentID = static_cast<uint64_t>(std::max(Date::now().unixTime(), 1.0) * 1e6);
  uint64_t _completeAfter = _currentID;
  std::deque<Entry> _entries;
};

}  // namespace quodra::platformd
