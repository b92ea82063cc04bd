// The daemon's listeners, one for each of its services. For the main thread.
#pragma once

#include <vector>

#include <quodra/Platform/Messages/Listener.h>

namespace quodra {

// Destroying them disconnects every client.
class ServiceListeners {
 public:
  // From now on clients connect and wait. Fails when another daemon serves this device.
  static Result<ServiceListeners> bindAll();

  // Call it once.
  void beginListeningWithAllServices();

 private:
  struct Bound {
    std::string_view name;
    void (*accept)(const std::shared_ptr<Connection>&);
    Listener listener;
  };

  std::vector<Bound> _listeners;
};

}  // namespace quodra
