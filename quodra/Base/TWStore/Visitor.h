// The argument of the store's enumerations: a borrowed lambda that returns either nothing, to see every element, or a
// Visit. It allocates nothing and must not outlive the call it is passed to.
#pragma once

#include <concepts>
#include <type_traits>

namespace quodra {

enum class Visit { Continue, Stop };

template <class... Arguments>
class Visitor {
 public:
  template <std::invocable<Arguments...> Function>
  Visitor(const Function& function) : _function(&function), _call(&call<Function>) {}

  Visit operator()(Arguments... arguments) const { return _call(_function, arguments...); }

 private:
  template <class Function>
  static Visit call(const void* erased, Arguments... arguments) {
    const auto& function = *static_cast<const Function*>(erased);
    if constexpr (std::is_void_v<std::invoke_result_t<const Function&, Arguments...>>) {
      function(arguments...);
      return Visit::Continue;
    } else {
      return function(arguments...);
    }
  }

  const void* _function;
  Visit (*_call)(const void*, Arguments...);
};

// Takes no part in template argument deduction, so that a lambda converts to it.
template <class... Arguments>
using VisitorOf = std::type_identity_t<Visitor<Arguments...>>;

}  // namespace quodra
