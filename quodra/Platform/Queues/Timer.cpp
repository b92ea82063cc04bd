/*
 * Sets an alarm that queues a call of the handler and, given an interval, sets the next alarm once
 * that call has returned. The alarm's block and the queued one share ownership of the state, so it
 * can outlive the Timer. Cancelling empties the handler, which arming and firing both check under
 * the mutex.
 */
#include <mutex>

#include <quodra/Platform/Queues/AlarmClock.h>
#include <quodra/Platform/Queues/Timer.h>

namespace quodra {

class Timer::State : public std::enable_shared_from_this<State> {
 public:
  State(Queue queue, Block handler, std::optional<Seconds> interval)
      : _queue(std::move(queue)), _interval(interval), _handler(std::make_shared<Block>(std::move(handler))) {}

  void arm(Seconds delay) {
    const std::lock_guard lock(_mutex);
    // A cancel made while the handler ran ends the repetition here.
    if (!_handler) return;
    _alarm = AlarmClock::shared().set(deadlineAfter(delay),
                                      [self = shared_from_this()] { self->_queue.async([self] { self->fire(); }); });
  }

  void cancel() {
    std::shared_ptr<Block> released;  // Destroyed outside the lock.
    const std::lock_guard lock(_mutex);
    released = std::move(_handler);
    AlarmClock::shared().clear(_alarm);
  }

 private:
  void fire() {
    std::unique_lock lock(_mutex);
    // The local pointer keeps the block alive during the call, even if a cancel drops the state's
    // own.
    const auto handler = _interval ? _handler : std::move(_handler);
    // The handler may itself call cancel, which locks this mutex.
    lock.unlock();
    if (handler) (*handler)();
    if (_interval) arm(*_interval);
  }

  const Queue _queue;
  const std::optional<Seconds> _interval;
  std::mutex _mutex;
  std::shared_ptr<Block> _handler;  // Null once the timer is cancelled or spent.
  AlarmClock::Alarm _alarm;
};

Timer::Timer(const Queue& queue, Seconds delay, Block handler, std::optional<Seconds> interval)
    : _state(std::make_shared<State>(queue, std::move(handler), interval)) {
  _state->arm(delay);
}

Timer& Timer::operator=(Timer&& other) noexcept {
  const auto previous = std::exchange(_state, std::move(other._state));
  if (previous) previous->cancel();
  return *this;
}

void Timer::cancel() const {
  if (_state) _state->cancel();
}

}  // namespace quodra
