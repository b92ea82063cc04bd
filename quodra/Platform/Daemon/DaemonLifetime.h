// How a daemon says that it is ready, and how it is asked to stop. For the main thread:
//
//   DaemonLifetime lifetime;
//   auto listener = ...;
//   lifetime.runUntilAskedToStop();
//   ... stop listening, let the transactions close, save ...
#pragma once

#include <quodra/Platform/Core/FileDescriptor.h>
#include <quodra/Platform/Queues/SignalSource.h>

namespace quodra {

// Names a descriptor on which whoever started the daemon waits. The daemon writes one newline when it is ready, and
// closes it. An end of file without that means that the daemon did not come up.
inline constexpr char kReadyDescriptorVariable[] = "QD_READY_FD";

class DaemonLifetime {
 public:
  // Make it first, before any thread runs. From then on SIGTERM and SIGINT are a request to stop, which is remembered
  // if it comes during start-up.
  DaemonLifetime();

  // Announces readiness, and runs the main run loop until the request comes.
  void runUntilAskedToStop();

 private:
  FileDescriptor _readiness;
  bool _isAskedToStop = false;
  SignalSource _signals;
};

}  // namespace quodra
