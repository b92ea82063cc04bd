// Each thread's event loop. Blocks, timers and descriptor sources are scheduled in a named mode, and are served only
// while the loop's thread runs it in that mode. All three classes are handles whose copies name the same object. Any
// thread may schedule, remove, invalidate and stop; handlers run on the loop's thread and may run the loop again.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Queues/Block.h>
#include <quodra/Platform/Queues/Time.h>

namespace quodra {

inline constexpr std::string_view kRunLoopDefaultMode = "default";

// Something a run loop waits for. It may be scheduled in several modes, which keep it until it is removed or
// invalidated.
class QD_EXPORT RunLoopSource {
 public:
  // Calls the handler while the descriptor is readable or hung up. The descriptor is borrowed and must stay open
  // until the source is invalidated.
  RunLoopSource(int descriptor, Block handler);

  // Takes the source out of every mode for good. No call starts afterwards, and the handler is released.
  void invalidate() const;
  bool isValid() const;

  // Identifies the source in descriptions.
  const void* address() const { return _state.get(); }

  bool operator==(const RunLoopSource&) const = default;

 protected:
  struct State;
  explicit RunLoopSource(std::shared_ptr<State> state) : _state(std::move(state)) {}

 private:
  friend class RunLoop;
  std::shared_ptr<State> _state;
};

// Fires `delay` after it was made and then at each interval. Without an interval it is invalid once it has fired.
class QD_EXPORT RunLoopTimer : public RunLoopSource {
 public:
  RunLoopTimer(Seconds delay, Block handler, std::optional<Seconds> interval = std::nullopt);
};

class QD_EXPORT RunLoop {
 public:
  enum class Outcome {
    Finished = 1,  // The mode has nothing left to wait for.
    Stopped = 2,
    TimedOut = 3,
    HandledSource = 4,
  };
  enum class Return : bool { WhenDone, AfterSourceHandled };

  static RunLoop current();
  static RunLoop main();

  // Runs the calling thread's loop in one mode. Blocks and descriptors count as handled sources; timers do not. The
  // main loop's default mode serves the main queue, and so never finishes.
  static Outcome runInMode(std::string_view mode, Seconds timeout, Return when = Return::WhenDone);

  // Runs the calling thread's loop in the default mode until it is stopped or finished.
  static void run() { runInMode(kRunLoopDefaultMode, kForever); }

  // Runs the block once, after those already waiting in that mode, and wakes the loop for it.
  void perform(Block block, std::string_view mode = kRunLoopDefaultMode) const;

  // Adding a source that the mode already has, or removing one that it lacks, does nothing.
  void add(const RunLoopSource& source, std::string_view mode = kRunLoopDefaultMode) const;
  void remove(const RunLoopSource& source, std::string_view mode = kRunLoopDefaultMode) const;

  // Ends the innermost run, or the next one when the loop is not running.
  void stop() const;

  bool isCurrent() const;

  // Identifies the loop in descriptions.
  const void* address() const { return _state.get(); }

  bool operator==(const RunLoop&) const = default;

 private:
  friend RunLoopSource;
  class State;
  explicit RunLoop(std::shared_ptr<State> state) : _state(std::move(state)) {}

  std::shared_ptr<State> _state;
};

}  // namespace quodra
