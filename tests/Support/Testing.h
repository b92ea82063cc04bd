// What nearly every test includes: GoogleTest, checks on a Result, and waiting for a condition.
#pragma once

#include <gmock/gmock.h>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Core/FunctionRef.h>
#include <quodra/Platform/Log/Format.h>
#include <tests/Support/TemporaryDevice.h>

namespace quodra {

// Lets GoogleTest print whatever can describe itself.
template <class T>
requires requires(const T& object) { object.description(); }
std::ostream& operator<<(std::ostream& out, const T& object) { return out << format("%@", object); }

}  // namespace quodra

namespace quodra::test {

template <class T>
testing::AssertionResult succeeded(const Result<T>& result) {
  return result ? testing::AssertionSuccess() : testing::AssertionFailure() << result.error().description();
}

template <class T, class Code>
testing::AssertionResult failedWith(const Result<T>& result, Code code) {
  if (result.is(code)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << format("expected %@, got %@", makeError(code), result);
}

[[noreturn]] void endTest(const char* file, int line, const std::string& why);

// The value of a Result that the test cannot go on without. A failure ends the test.
template <class T>
T must(Result<T> result, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  if (!result) endTest(file, line, result.error().description());
  return std::move(result).take();
}

// Asks until `condition` holds. False when it has not after a time that even a loaded machine never needs.
[[nodiscard]] bool eventually(FunctionRef<bool()> condition);

}  // namespace quodra::test

#define EXPECT_OK(...) EXPECT_TRUE(::quodra::test::succeeded(__VA_ARGS__))
#define ASSERT_OK(...) ASSERT_TRUE(::quodra::test::succeeded(__VA_ARGS__))
// EXPECT_FAILS(result, Errno::NoSuchFile)
#define EXPECT_FAILS(...) EXPECT_TRUE(::quodra::test::failedWith(__VA_ARGS__))
