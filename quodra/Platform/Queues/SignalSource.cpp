#include <signal.h>
#include <sys/eventfd.h>

#include <array>
#include <atomic>
#include <cerrno>

#include <quodra/Platform/Log/Log.h>
#include <quodra/Platform/Queues/SignalSource.h>

namespace quodra {
namespace {

// One event descriptor for each signal that ever had a source, 0 for the others. They are never closed, since a
// signal handler may be about to write to one.
std::array<std::atomic<int>, NSIG> signalEvents;

void noteSignal(int signal) {
  const int savedErrno = errno;
  eventfd_write(signalEvents[signal], 1);
  errno = savedErrno;
}

int eventFor(int signal) {
  if (signalEvents[signal] == 0) signalEvents[signal] = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  QD_ASSERT(signalEvents[signal] >= 0, "No descriptor is left to receive signals with.");
  return signalEvents[signal];
}

void setAction(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

}  // namespace

SignalSource::SignalSource(std::initializer_list<int> signals, const Queue& queue, Block handler) : _signals(signals) {
  const auto shared = std::make_shared<Block>(std::move(handler));
  for (const int signal : _signals) {
    const int event = eventFor(signal);
    _sources.emplace_back(event, Readiness::Readable, queue, [event, shared] {
      if (eventfd_t count; eventfd_read(event, &count) == 0) (*shared)();
    });
    setAction(signal, noteSignal);
  }
}

SignalSource::~SignalSource() {
  for (const int signal : _signals) setAction(signal, SIG_DFL);
}

}  // namespace quodra
