// A reference to a shared object with a count of its own. Threads that each copy their own such reference, instead
// of the object's, touch no cache line of each other's when they hand the object around. Any thread may use it.
#pragma once

#include <memory>

namespace quodra {

// Owns one reference to `shared`. Copies of the result count on a block of their own, on a cache line of its own.
template <class T>
std::shared_ptr<T> separatelyCounted(std::shared_ptr<T> shared) {
  struct alignas(64) Holder {
    std::shared_ptr<T> shared;
  };
  T* const object = shared.get();
  return object ? std::shared_ptr<T>(std::make_shared<Holder>(Holder{std::move(shared)}), object) : nullptr;
}

}  // namespace quodra
