/*
 * Holds a progress's values under its mutex and sends every change through update(), which tells
 * the client if the progress is published, then the observers. A request to an original is applied
 * in update() and its handler runs afterwards; a mirror hands the request to the client. The
 * client is called with _mutex held, so it must not call into a progress while it holds its own
 * mutex.
 */
#include <quodra/Platform/Progress/Progress.h>
#include <quodra/Platform/Progress/ProgressClient.h>

namespace quodra {
namespace {

// Whether the request is heeded.
bool apply(ProgressControl control, ProgressValues& values) {
  if (values.isCancelled) return false;
  switch (control) {
    // The exchange gives the old state, so pausing paused work is not heeded.
    case ProgressControl::Pause: return !std::exchange(values.isPaused, true);
    case ProgressControl::Resume: return std::exchange(values.isPaused, false);
    case ProgressControl::Cancel: return values.isCancelled = true;
    // Changes no value, so observers hear nothing, yet the handler runs.
    case ProgressControl::Prioritize: return true;
  }
  return false;
}

}  // namespace

double ProgressValues::fractionCompleted() const {
  return totalUnitCount > 0 ? static_cast<double>(completedUnitCount) / static_cast<double>(totalUnitCount) : 0;
}

ProgressValues Progress::values() const {
  const std::lock_guard lock(_mutex);
  return _values;
}

void Progress::update(FunctionRef<void(ProgressValues&)> change) {
  std::unique_lock lock(_mutex);
  const ProgressValues before = _values;
  change(_values);
  if (_values == before) return;
  // Under the lock, so that subscribers get the changes in their order.
  if (_publication) progress::Client::shared().update(*_publication, _values);
  const ProgressValues after = _values;
  // Copied so that handlers may add or drop observations meanwhile.
  const auto observers = _observers;
  lock.unlock();

  for (const auto& observer : observers) {
    if (const Observation handler = observer.lock()) (*handler)(before, after);
  }
}

void Progress::setCompletedUnitCount(int64_t count) {
  update([&](ProgressValues& values) { values.completedUnitCount = count; });
}

Progress::Observation Progress::observe(ChangeHandler handler) {
  auto observation = std::make_shared<const ChangeHandler>(std::move(handler));
  const std::lock_guard lock(_mutex);
  std::erase_if(_observers, [](const auto& observer) { return observer.expired(); });
  _observers.push_back(observation);
  return observation;
}

void Progress::setHandler(ProgressControl control, std::function<void()> handler) {
  const std::lock_guard lock(_mutex);
  // The old handler ends up in the parameter and is destroyed after the lock is released.
  _handlers[static_cast<size_t>(control)].swap(handler);
}

void Progress::control(ProgressControl control) {
  if (_original) return progress::Client::shared().control(*_original, control);
  std::function<void()> handler;
  update([&](ProgressValues& values) {
    if (apply(control, values)) handler = _handlers[static_cast<size_t>(control)];
  });
  if (handler) handler();
}

void Progress::publish() {
  progress::Client& client = progress::Client::shared();
  const std::lock_guard lock(_mutex);
  if (!_publication) _publication = client.publish(shared_from_this(), _values);
}

void Progress::unpublish() {
  std::unique_lock lock(_mutex);
  // Cleared first, so that no later update() looks for an entry that the client has dropped.
  const std::optional<UUID> publication = std::exchange(_publication, std::nullopt);
  lock.unlock();
  if (publication) progress::Client::shared().unpublish(*publication);
}

}  // namespace quodra
