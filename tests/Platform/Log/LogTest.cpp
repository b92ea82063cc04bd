/*
 * Checks the text that format makes from directives and arguments, and that logging hides private
 * arguments and does no work for levels that are off.
 */
#include <map>

#include <quodra/Platform/Values/Value.h>
#include <tests/Support/LogCapture.h>
#include <tests/Support/Testing.h>

namespace quodra {
namespace {

TEST(Format, FollowsTheArgumentsTypes) {
  EXPECT_EQ(format("%-6.3s|%5d|%08lx|%x|%.2f|%c|100%%", "abcdef", -42, 255u, -1, 0.5, 'z'),
            "abc   |  -42|000000ff|ffffffff|0.50|z|100%");
  // The star takes 2 as its precision and leaves "ab". The argument's own type wins over the
  // directive, so %s prints 7 and %d prints "text"; the last directive finds no argument.
  EXPECT_EQ(format("%.*s %s %d %@", 2, std::string("abc"), 7, "text"), "ab 7 text <missing>");
  EXPECT_EQ(format("%@ %@ %s %@ %p", std::optional<int>(), std::shared_ptr<Value>(), static_cast<char*>(nullptr),
                   Value(), nullptr),
            "(null) (null) (null) (null) 0x0");
  EXPECT_EQ(format("%@ %@ %@", std::map<std::string, int>{{"a", 1}}, Bytes{1, 0xAB}, std::make_shared<Value>(3)),
            "(a = 1) <01ab> 3");
  // Fields wider than a number's own room, flags given twice, and padding around what describes itself.
  EXPECT_EQ(format("%70d|%--4d|%-8@|%8@", 5, 7, Value("ab"), std::make_shared<Value>(3)),
            std::string(69, ' ') + "5|7   |ab      |       3");
}

TEST(Log, HidesPrivateArgumentsAndSkipsLevelsThatAreOff) {
  const test::LogCapture log;
  setLogLevel(LogLevel::Info);
  int evaluated = 0;
  // Debug lies below the level set above, so its argument must not even be evaluated and the
  // counter stays 0.
  QD_LOG_DEBUG(kPlatformLog, "%d", ++evaluated);
  QD_LOG_INFO(kPlatformLog, "%{private}@ and %{public}@", "secret", "plain");
  EXPECT_EQ(evaluated, 0);
  EXPECT_EQ(log.text(), "<private> and plain\n");
}

}  // namespace
}  // namespace quodra
