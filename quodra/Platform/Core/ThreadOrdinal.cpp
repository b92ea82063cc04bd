#include <mutex>
#include <vector>

#include <quodra/Platform/Core/ThreadOrdinal.h>

namespace quodra {
namespace {

class Ordinals {
 public:
  static Ordinals& shared() {
    static auto& ordinals = *new Ordinals;
    return ordinals;
  }

  size_t take() {
    const std::lock_guard lock(_mutex);
    size_t ordinal = 0;
    while (ordinal < _taken.size() && _taken[ordinal]) ++ordinal;
    if (ordinal == _taken.size()) _taken.push_back(false);
    _taken[ordinal] = true;
    return ordinal;
  }

  void give(size_t ordinal) {
    const std::lock_guard lock(_mutex);
    _taken[ordinal] = false;
  }

 private:
  std::mutex _mutex;
  std::vector<bool> _taken;
};

// Gives the number back when its thread ends.
struct Holding {
  ~Holding() { Ordinals::shared().give(ordinal); }
  size_t ordinal;
};

size_t takeOrdinal() {
  thread_local const Holding holding{Ordinals::shared().take()};
  return holding.ordinal;
}

}  // namespace

size_t threadOrdinal() {
  // Kept apart from the holding, which goes before the thread's last destructors run; they may still ask.
  thread_local const size_t ordinal = takeOrdinal();
  return ordinal;
}

}  // namespace quodra
