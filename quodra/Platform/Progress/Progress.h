// How far a piece of work has come. Its owner can publish it, and a ProgressSubscription in any process then receives
// a mirror of it. Any thread may use a progress, and no handler is called with its lock held.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include <quodra/Platform/Core/FunctionRef.h>
#include <quodra/Platform/Values/UUID.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

namespace progress {
class Client;
}

// In the user information: the name under which a progress is published.
inline constexpr std::string_view kProgressCategoryKey = "ProgressCategory";

// What may be asked of the work.
enum class ProgressControl : uint8_t { Pause, Resume, Cancel, Prioritize };

// All that a progress says, at one moment.
struct QD_EXPORT ProgressValues {
  int64_t totalUnitCount = 0;
  int64_t completedUnitCount = 0;
  bool isPausable = false;
  bool isCancellable = false;
  bool isPrioritizable = false;
  bool isPaused = false;
  bool isCancelled = false;
  Dictionary userInfo;

  // Zero while the total is not known.
  double fractionCompleted() const;

  bool operator==(const ProgressValues&) const = default;
};

class QD_EXPORT Progress : public std::enable_shared_from_this<Progress> {
 public:
  using ChangeHandler = std::function<void(const ProgressValues& before, const ProgressValues& after)>;
  // An observation lasts until the last copy of this is dropped. A call that has started is not waited for.
  using Observation = std::shared_ptr<const ChangeHandler>;

  // A progress must be owned by a shared_ptr.
  explicit Progress(ProgressValues values) : _values(std::move(values)) {}

  ProgressValues values() const;
  int64_t completedUnitCount() const { return values().completedUnitCount; }
  double fractionCompleted() const { return values().fractionCompleted(); }

  // Makes any number of changes as one. `change` must not use the progress. Changes to a mirror stay in its process.
  void update(FunctionRef<void(ProgressValues&)> change);
  void setCompletedUnitCount(int64_t count);

  // The handler runs on the thread that made the change. A mirror's changes arrive one at a time and in order.
  [[nodiscard]] Observation observe(ChangeHandler handler);

  // Each calls its handler, unless there is nothing to change or the work is cancelled. A mirror passes the request on
  // to the original, which takes it only if it is pausable, cancellable or prioritizable.
  void pause() { control(ProgressControl::Pause); }
  void resume() { control(ProgressControl::Resume); }
  void cancel() { control(ProgressControl::Cancel); }
  void prioritize() { control(ProgressControl::Prioritize); }
  void setHandler(ProgressControl control, std::function<void()> handler);

  // Offers the progress under its category, and keeps it alive, until it is unpublished or the process ends.
  void publish();
  // Once this returns, a new subscription no longer finds it.
  void unpublish();

 private:
  friend progress::Client;

  void control(ProgressControl control);

  mutable std::mutex _mutex;
  ProgressValues _values;
  std::vector<std::weak_ptr<const ChangeHandler>> _observers;
  std::array<std::function<void()>, 4> _handlers;  // By ProgressControl.
  std::optional<UUID> _publication;                // While it is published.
  std::optional<UUID> _original;                   // For a mirror: the publication that it shows. Never changes.
};

}  // namespace quodra
