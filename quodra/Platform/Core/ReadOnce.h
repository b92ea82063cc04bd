// A value that is worked out when it is first asked for, by one thread, while any other that asks meanwhile waits for
// it. Once it is there, asking is one load. Only a thread that had to wait is woken, so working the value out costs
// no system call when nobody waited: a bundle's details are read once each, by the thread that answers a message.
#pragma once

#include <atomic>
#include <cstdint>

namespace quodra {

template <class T>
class ReadOnce {
 public:
  ReadOnce() = default;
  ReadOnce(const ReadOnce&) = delete;
  ReadOnce& operator=(const ReadOnce&) = delete;

  // `read` may ask for another ReadOnce, but not for this one.
  template <class Read>
  const T& get(Read&& read) {
    State state = _state.load(std::memory_order_acquire);
    if (state == State::Read) return _value;
    state = State::Unread;
    if (_state.compare_exchange_strong(state, State::Reading, std::memory_order_acquire)) {
      _value = read();
      if (_state.exchange(State::Read, std::memory_order_acq_rel) == State::Awaited) _state.notify_all();
      return _value;
    }
    while (state != State::Read) {
      if (state == State::Reading && !_state.compare_exchange_weak(state, State::Awaited, std::memory_order_acquire)) {
        continue;
      }
      _state.wait(State::Awaited, std::memory_order_acquire);
      state = _state.load(std::memory_order_acquire);
    }
    return _value;
  }

 private:
  enum class State : uint32_t { Unread, Reading, Awaited, Read };

  std::atomic<State> _state = State::Unread;
  T _value{};
};

}  // namespace quodra
