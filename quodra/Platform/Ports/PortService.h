// The receiving side of a port that other processes look up by name. One thread uses the object at a time.
#pragma once

#include <memory>
#include <string_view>

#include <quodra/Platform/Ports/PortMessage.h>
#include <quodra/Platform/Process/ProcessIdentity.h>
#include <quodra/Platform/Queues/Queue.h>

namespace quodra {

class PortService {
 public:
  // `sender` is the process that looked the port up.
  using Handler = UniqueFunction<void(PortMessage message, const ProcessIdentity::Pointer& sender)>;

  // Calls the handler on `queue`, one message at a time. A process whose sandbox forbids the name finds the port dead.
  static Result<PortService> start(std::string_view name, const Queue& queue, Handler handler);

  PortService(PortService&&) noexcept;

  // Waits for the handler, and leaves every client with a dead port.
  ~PortService();

 private:
  class State;
  explicit PortService(std::unique_ptr<State> state);

  std::unique_ptr<State> _state;
};

}  // namespace quodra
