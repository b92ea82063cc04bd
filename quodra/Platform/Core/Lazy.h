// A value that is made when it is first asked for, and then never changes. Any thread may ask, and none waits for
// another: threads that ask at once each make one, and all get the one that was finished first.
#pragma once

#include <atomic>
#include <memory>
#include <utility>

namespace quodra {

// T may be incomplete where the owner is declared.
template <class T>
class Lazy {
 public:
  Lazy() = default;
  Lazy(const Lazy&) = delete;
  Lazy& operator=(const Lazy&) = delete;
  ~Lazy() { std::default_delete<const T>()(_value.load(std::memory_order_relaxed)); }

  template <class Make>
  const T& get(Make&& make) const {
    const T* value = ifMade();
    if (value) return *value;
    auto made = std::make_unique<const T>(make());
    return _value.compare_exchange_strong(value, made.get(), std::memory_order_acq_rel) ? *made.release() : *value;
  }

  // Null until there is a value.
  const T* ifMade() const { return _value.load(std::memory_order_acquire); }

  // Only while no other thread can see the owner: a value made in place, which the caller fills.
  T& emplace() {
    T* const made = new T();
    delete _value.exchange(made, std::memory_order_relaxed);
    return *made;
  }

  // Only while no other thread can see the owner.
  template <class Value>
  void set(Value&& value) {
    delete _value.exchange(new T(std::forward<Value>(value)), std::memory_order_relaxed);
  }

  // The same with the value that `make` returns, made in its place rather than moved there.
  template <class Make>
  const T& setMade(Make&& make) {
    const T* const made = new T(make());
    delete _value.exchange(made, std::memory_order_relaxed);
    return *made;
  }

 private:
  mutable std::atomic<const T*> _value = nullptr;
};

}  // namespace quodra
