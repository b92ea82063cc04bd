// The one thread that waits for the deadlines of all queue timers. It sleeps for good while there are none. Any
// thread may use it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include <quodra/Platform/Queues/Block.h>
#include <quodra/Platform/Queues/Time.h>

namespace quodra {

class AlarmClock {
 public:
  using Alarm = std::pair<Deadline, uint64_t>;

  static AlarmClock& shared();

  // `ring` runs on the clock's thread, and so does no more than hand work to a queue.
  Alarm set(Deadline deadline, Block ring);

  // Does nothing to an alarm that has rung or is ringing.
  void clear(const Alarm& alarm);

 private:
  [[noreturn]] void run();

  std::mutex _mutex;
  std::condition_variable _firstAlarmChanged;
  std::map<Alarm, Block> _alarms;
  uint64_t _lastSerial = 0;
  bool _hasThread = false;
};

}  // namespace quodra
