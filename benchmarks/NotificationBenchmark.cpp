/*
 * Times a check of a notification for changes, and a post, under the shared platformd. Before
 * timing the check, a forked child repeats it under a filter that forbids system calls, and the
 * benchmark gives up if that child does not survive.
 */
#include <benchmark/benchmark.h>
#include <benchmarks/SharedPlatformd.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <quodra/Platform/Notifications/SystemNotifications.h>

namespace quodra {
namespace {

constexpr std::string_view kName = "com.example.benchmark";

// Checks in a child that the kernel kills at its first system call, and sees whether it reaches the trap at the end.
bool checksWithoutSystemCalls(NotificationCheck& check) {
  const pid_t child = fork();
  if (child == 0) {
    sock_filter killAtAnyCall = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
    const sock_fprog program{1, &killAtAnyCall};
    prctl(PR_SET_DUMPABLE, 0);
    // An unprivileged process may install a filter only after it has given up new privileges, so
    // the order matters.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program)) _exit(1);
    for (int i = 0; i < 1000; ++i) benchmark::DoNotOptimize(check.changed());
    // Even _exit is a system call, so the child has to end by a fault.
    __builtin_trap();
  }
  int status = 0;
  // A child that could not install the filter exits normally, and so gives false too.
  return waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) != SIGSYS;
}

void notification_check(benchmark::State& state) {
  usePlatformd();
  NotificationCheck check(kName);
  if (check.changed()) return state.SkipWithError("not connected to platformd");
  if (!checksWithoutSystemCalls(check)) return state.SkipWithError("a check made a system call");
  for (auto _ : state) benchmark::DoNotOptimize(check.changed());
  state.SetLabel("no system call");
}
BENCHMARK(notification_check);

void notification_post(benchmark::State& state) {
  usePlatformd();
  for (auto _ : state) postSystemNotification(kName);
}
BENCHMARK(notification_post)->UseRealTime();

}  // namespace
}  // namespace quodra
