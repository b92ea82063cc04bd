// Turns process signals into calls of a handler on a queue, for as long as the object lives. A signal has one source
// at a time. No signal mask is changed, so child processes start with the usual behaviour.
#pragma once

#include <initializer_list>
#include <vector>

#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Queues/DescriptorSource.h>

namespace quodra {

class QD_EXPORT SignalSource {
 public:
  // Repeats of a signal that arrive before the handler has started are merged into one call.
  SignalSource(std::initializer_list<int> signals, const Queue& queue, Block handler);

  // Gives the signals their default action again.
  ~SignalSource();

 private:
  std::vector<int> _signals;
  std::vector<DescriptorSource> _sources;
};

}  // namespace quodra
