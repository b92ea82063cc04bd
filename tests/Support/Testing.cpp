/*
 * Provides the two ways a test gives up: at once by an exception, or after polling in vain.
 */
#include <chrono>
#include <thread>

#include <tests/Support/Testing.h>

namespace quodra::test {

void endTest(const char* file, int line, const std::string& why) {
  const testing::TestPartResult failure(testing::TestPartResult::kFatalFailure, file, line, why.c_str());
  // Records the failure; the exception then only unwinds the test.
  ADD_FAILURE_AT(file, line) << why;
  throw testing::AssertionException(failure);
}

bool eventually(FunctionRef<bool()> condition) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // The condition is tried before the deadline is checked, so it runs at least once.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

}  // namespace quodra::test
