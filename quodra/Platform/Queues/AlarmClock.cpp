/*
 * Keeps alarms sorted by deadline while one thread, started on demand, sleeps until the first is
 * due and rings it.
 */
#include <quodra/Platform/Queues/AlarmClock.h>
#include <quodra/Platform/Queues/WorkerPool.h>

namespace quodra {

AlarmClock& AlarmClock::shared() {
  static auto& clock = *new AlarmClock;
  return clock;
}

AlarmClock::Alarm AlarmClock::set(Deadline deadline, Block ring) {
  const std::lock_guard lock(_mutex);
  _hasThread = _hasThread || startThread("qd.timers", [this] { run(); });
  // The serial keeps alarms with equal deadlines apart and rings them in the order they were set.
  const auto entry = _alarms.emplace(Alarm(deadline, ++_lastSerial), std::move(ring)).first;
  if (entry == _alarms.begin()) _firstAlarmChanged.notify_one();
  return entry->first;
}

void AlarmClock::clear(const Alarm& alarm) {
  decltype(_alarms)::node_type cleared;  // Destroyed outside the lock.
  const std::lock_guard lock(_mutex);
  cleared = _alarms.extract(alarm);
}

void AlarmClock::run() {
  std::unique_lock lock(_mutex);
  while (true) {
    _firstAlarmChanged.wait(lock, [this] { return !_alarms.empty(); });
    if (const Deadline deadline = _alarms.begin()->first.first; deadline > Deadline::clock::now()) {
      _firstAlarmChanged.wait_until(lock, deadline);
      // The first alarm may have changed during the wait, so it is looked up afresh.
      continue;
    }
    auto due = _alarms.extract(_alarms.begin());
    // Unlocked, so that the block can set or clear alarms, both while running and when destroyed.
    lock.unlock();
    due.mapped()();
    due = {};
    lock.lock();
  }
}

}  // namespace quodra
