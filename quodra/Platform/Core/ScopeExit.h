// Runs a function when the scope ends, unless dismissed first.
#pragma once

#include <utility>

namespace quodra {

template <class Function>
class [[nodiscard]] ScopeExit {
 public:
  explicit ScopeExit(Function function) : _function(std::move(function)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() {
    if (_armed) _function();
  }

  void dismiss() { _armed = false; }

 private:
  Function _function;
  bool _armed = true;
};

}  // namespace quodra
