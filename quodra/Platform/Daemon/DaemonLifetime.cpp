#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>

#include <quodra/Platform/Daemon/DaemonLifetime.h>
#include <quodra/Platform/Log/Log.h>
#include <quodra/Platform/Queues/RunLoop.h>

namespace quodra {
namespace {

// Neither the variable nor the descriptor is passed on to the daemon's children.
FileDescriptor takeReadyDescriptor() {
  const char* text = std::getenv(kReadyDescriptorVariable);
  const int descriptor = text ? std::atoi(text) : -1;
  unsetenv(kReadyDescriptorVariable);
  const bool isUsable = descriptor > STDERR_FILENO && fcntl(descriptor, F_SETFD, FD_CLOEXEC) == 0;
  return FileDescriptor(isUsable ? descriptor : -1);
}

// The usual soft limit is less than what one user's connections, and the descriptors sent over them, may hold.
void raiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// Another user's flood makes a daemon take large buffers, and its end must give them back. The allocator maps a large
// buffer of its own and unmaps it when freed, but after the first such free it raises that size and keeps later ones in
// its heap; a fixed size keeps them mapped.
void keepLargeBuffersMapped() {
  constexpr int kOwnMappingFrom = 128 * 1024;
  mallopt(M_MMAP_THRESHOLD, kOwnMappingFrom);
}

// A flood of clients has the worker pool start many threads, and each thread that starts while every arena of the
// allocator is in use gets a new one, which is never given back and keeps what its threads left in it. A few arenas
// serve all threads; the threads' own caches take most allocations without touching one.
void shareFewArenas() {
  constexpr int kArenas = 4;
  mallopt(M_ARENA_MAX, kArenas);
}

}  // namespace

DaemonLifetime::DaemonLifetime()
    : _readiness(takeReadyDescriptor()), _signals({SIGTERM, SIGINT}, Queue::main(), [this] {
        _isAskedToStop = true;
        RunLoop::main().stop();
      }) {
  // A reader of the log that goes away must not end the daemon. Children would inherit SIG_IGN, but not a handler.
  signal(SIGPIPE, [](int) {});
  raiseDescriptorLimit();
  keepLargeBuffersMapped();
  shareFewArenas();
}

void DaemonLifetime::runUntilAskedToStop() {
  // The main run loop makes its wake-up descriptor when it first waits. Once that is done, what the daemon holds when
  // it says it is ready is what it holds while idle.
  RunLoop::runInMode(kRunLoopDefaultMode, Seconds::zero());
  if (_readiness && write(_readiness.get(), "\n", 1) != 1) {
    QD_LOG_NOTICE(kPlatformLog, "Could not announce readiness: %@", errorFromErrno());
  }
  _readiness.reset();
  while (!_isAskedToStop) RunLoop::run();
}

}  // namespace quodra
