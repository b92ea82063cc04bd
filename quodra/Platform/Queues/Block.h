// A callable that owns what it captures and is moved, never copied, so that it can carry descriptors, replies and
// other move-only things. Small callables are stored without an allocation. Not synchronised.
#pragma once

#include <concepts>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace quodra {

template <class Signature>
class UniqueFunction;

template <class R, class... Args>
class UniqueFunction<R(Args...)> {
 public:
  UniqueFunction() = default;
  UniqueFunction(std::nullptr_t) {}

  template <class F, class Callable = std::decay_t<F>>
  requires(!std::same_as<Callable, UniqueFunction> && std::is_invocable_r_v<R, Callable&, Args...>)
      UniqueFunction(F&& callable) {
    if constexpr (kFitsInline<Callable>) {
      store<Callable>(std::forward<F>(callable));
    } else {
      store<Boxed<Callable>>(new Callable(std::forward<F>(callable)));
    }
  }

  UniqueFunction(UniqueFunction&& other) noexcept { take(other); }
  UniqueFunction& operator=(UniqueFunction&& other) noexcept {
    if (this != &other) {
      reset();
      take(other);
    }
    return *this;
  }
  ~UniqueFunction() { reset(); }

  explicit operator bool() const { return _call != nullptr; }

  // The function must not be empty.
  R operator()(Args... args) const { return _call(_storage, std::forward<Args>(args)...); }

 private:
  static constexpr size_t kInlineSize = 7 * sizeof(void*);

  static constexpr bool fitsInline(size_t size, size_t alignment) {
    return size <= kInlineSize && alignment <= alignof(void*);
  }

  template <class Callable>
  static constexpr bool kFitsInline =
      fitsInline(sizeof(Callable), alignof(Callable)) && std::is_nothrow_move_constructible_v<Callable>;

  template <class Callable>
  struct Boxed {
    explicit Boxed(Callable* owned) : callable(owned) {}
    Boxed(Boxed&& other) noexcept : callable(std::exchange(other.callable, nullptr)) {}
    ~Boxed() { delete callable; }
    decltype(auto) operator()(Args&&... args) { return (*callable)(std::forward<Args>(args)...); }
    Callable* callable;
  };

  // The stored callable's two operations are held in the function itself, not in a table for each type of callable:
  // such a table is a constant of pointers that the loader must write into every process that maps the library.
  using Call = R (*)(void* storage, Args&&...);
  // Moves the callable to `to` and destroys it at `from`, or only destroys it when `to` is null.
  using Move = void (*)(void* from, void* to);

  template <class Stored, class Initial>
  void store(Initial&& initial) {
    new (_storage) Stored(std::forward<Initial>(initial));
    _call = [](void* storage, Args&&... args) -> R {
      return (*static_cast<Stored*>(storage))(std::forward<Args>(args)...);
    };
    _move = [](void* from, void* to) {
      if (to) new (to) Stored(std::move(*static_cast<Stored*>(from)));
      static_cast<Stored*>(from)->~Stored();
    };
  }

  void take(UniqueFunction& other) {
    _call = std::exchange(other._call, nullptr);
    _move = std::exchange(other._move, nullptr);
    if (_move) _move(other._storage, _storage);
  }

  void reset() {
    _call = nullptr;
    if (const Move move = std::exchange(_move, nullptr)) move(_storage, nullptr);
  }

  alignas(void*) mutable std::byte _storage[kInlineSize];
  Call _call = nullptr;
  Move _move = nullptr;
};

// A piece of work for a queue or a run loop.
using Block = UniqueFunction<void()>;

}  // namespace quodra
