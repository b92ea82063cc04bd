// A small synchronous call to another process should cost at most 2.5 times a bare exchange over a socket.

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <tests/Platform/Messages/EchoService.h>

namespace quodra::test {
namespace {

void socket_round_trip(benchmark::State& state) {
  int ends[2];
  char message[512] = {};
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return state.SkipWithError("no sockets");
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    while (::read(ends[1], message, sizeof message) > 0 && ::write(ends[1], message, sizeof message) > 0) {
    }
    ::_exit(0);
  }
  ::close(ends[1]);
  for ([[maybe_unused]] auto _ : state) {
    if (::write(ends[0], message, sizeof message) <= 0 || ::read(ends[0], message, sizeof message) <= 0) {
      state.SkipWithError("the exchange failed");
    }
  }
  ::close(ends[0]);
  ::waitpid(child, nullptr, 0);
}
BENCHMARK(socket_round_trip)->UseRealTime();

void message_round_trip(benchmark::State& state) {
  ChildProcess service({}, runEchoService);
  service.wait();
  const auto connection = Connection::toService(kService);
  const std::string text(400, 'x');
  for ([[maybe_unused]] auto _ : state) {
    if (connection->call(echo, text) != text) state.SkipWithError("the call failed");
  }
}
BENCHMARK(message_round_trip)->UseRealTime();

// What a client's first call costs beyond the others: connecting, and being identified.
void message_first_call(benchmark::State& state) {
  ChildProcess service({}, runEchoService);
  service.wait();
  for ([[maybe_unused]] auto _ : state) {
    if (!Connection::toService(kService)->call(echo, "")) state.SkipWithError("the call failed");
  }
}
BENCHMARK(message_first_call)->UseRealTime();

}  // namespace
}  // namespace quodra::test
