// The applications that scripts/bench registers, and how its programs time lookups and print their figures.
//
// Application `i` is a system application with an identifier, a name, a URL scheme and a type of its own. The type has
// an extension of its own and conforms to plain text.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <quodra/Platform/Core/Error.h>

namespace quodra::bench {

struct Application {
  explicit Application(int i) : Application(std::to_string(i)) {}
  explicit Application(const std::string& number)
      : identifier("org.example.app" + number),
        name("App " + number),
        scheme("scheme" + number),
        type("org.example.type" + number),
        extension("ext" + number) {}

  std::string identifier, name, scheme, type, extension;
};

inline std::vector<Application> applications(int count) {
  std::vector<Application> all;
  for (int i = 0; i < count; ++i) all.emplace_back(i);
  return all;
}

// One of the few that a sandboxed process may look up.
inline Application wellKnownApplication() {
  Application application("known");
  application.identifier = "com.zorvel.textapp";
  return application;
}

// scripts/bench stops the daemons that this leaves behind.
inline void check(bool isRight, const char* what) {
  if (isRight) return;
  std::fprintf(stderr, "bench: %s went wrong\n", what);
  std::_Exit(EXIT_FAILURE);
}

template <class T>
T checked(Result<T> result, const char* what) {
  if (!result) std::fprintf(stderr, "bench: %s\n", result.error().description().c_str());
  check(result.has_value(), what);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

inline void printRow(const char* operation, double value, const char* unit) {
  std::printf("%-9s %-19s %10.3f %s\n", "quodra", operation, value, unit);
  std::fflush(stdout);
}

class Stopwatch {
 public:
  double milliseconds() const { return std::chrono::duration<double, std::milli>(Clock::now() - _start).count(); }

 private:
  using Clock = std::chrono::steady_clock;
  const Clock::time_point _start = Clock::now();
};

inline double medianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <class Measure>
double medianOf(int count, Measure measure) {
  std::vector<double> values;
  for (int i = 0; i < count; ++i) values.push_back(measure());
  return medianOf(std::move(values));
}

// The cost of `lookup(application)`, which tells whether its answer was right.
template <class Lookup>
class LookupTimer {
 public:
  LookupTimer(const char* operation, const std::vector<Application>& all, Lookup lookup)
      : _operation(operation), _all(all), _lookup(lookup) {}

  // Microseconds for each lookup, with that many threads asking at once: the median of five rounds, after one that is
  // not counted.
  double microseconds(size_t threadCount = 1) const {
    std::vector<Position> positions(threadCount);
    for (size_t i = 0; i < threadCount; ++i) positions[i].next = i * _all.size() / threadCount;
    round(positions);
    return medianOf(5, [&] { return round(positions); });
  }

 private:
  static constexpr double kRoundMilliseconds = 100;
  static constexpr size_t kStride = 7919;  // A prime, so that all are visited, in a scattered order.

  struct alignas(64) Position {
    size_t next = 0;
    double perMicrosecond = 0;
  };

  void run(Position& position) const {
    const size_t first = position.next;
    const Stopwatch watch;
    do {
      for (int i = 0; i < 64; ++i) check(_lookup(_all[position.next++ * kStride % _all.size()]), _operation);
    } while (watch.milliseconds() < kRoundMilliseconds);
    position.perMicrosecond = double(position.next - first) / (watch.milliseconds() * 1000);
  }

  double round(std::vector<Position>& positions) const {
    std::vector<std::thread> others;
    for (size_t i = 1; i < positions.size(); ++i) others.emplace_back([&, i] { run(positions[i]); });
    run(positions.front());
    for (std::thread& thread : others) thread.join();
    double perMicrosecond = 0;
    for (const Position& position : positions) perMicrosecond += position.perMicrosecond;
    return 1 / perMicrosecond;
  }

  const char* const _operation;
  const std::vector<Application>& _all;
  const Lookup _lookup;
};

}  // namespace quodra::bench
