// One of the device's services that platformd hosts. Each lives in a folder of its own and has a row in main.cpp.
#pragma once

#include <memory>

#include <quodra/Platform/Core/Error.h>

namespace quodra::platformd {

// A service serves from its start until it is destroyed. Both happen on the main thread.
class Service {
 public:
  virtual ~Service() = default;
};

using StartedService = Result<std::unique_ptr<Service>>;

}  // namespace quodra::platformd
