// A borrowed callable: for callbacks that are only called before the function that takes them returns. Unlike
// std::function it never allocates.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace quodra {

template <class Signature>
class FunctionRef;

template <class Return, class... Arguments>
class FunctionRef<Return(Arguments...)> {
 public:
  template <class Function>
  requires(!std::is_same_v<std::remove_cvref_t<Function>, FunctionRef> &&
           std::is_invocable_r_v<Return, Function&, Arguments...>) FunctionRef(Function&& function)
      : _function(const_cast<void*>(static_cast<const void*>(std::addressof(function)))),
        _call([](void* target, Arguments... arguments) -> Return {
          return static_cast<Return>(
              (*static_cast<std::remove_reference_t<Function>*>(target))(std::forward<Arguments>(arguments)...));
        }) {}

  Return operator()(Arguments... arguments) const { return _call(_function, std::forward<Arguments>(arguments)...); }

 private:
  void* _function;
  Return (*_call)(void*, Arguments...);
};

}  // namespace quodra
