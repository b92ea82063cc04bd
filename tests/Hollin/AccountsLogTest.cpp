/*
 * Checks the texts that go into the accounts log: lengths of time, masked account names, values of
 * each kind, and the finished log line. The first three tests run tables of inputs through one
 * formatting function each and compare the whole text, so spaces and quotes count too. Where a
 * text depends on the clock, only its stable part is compared. The last test writes real entries
 * and reads them back through a LogCapture.
 */
#include <cmath>

#include <quodra/Hollin/TWIdentity/IdentityErrors.h>
#include <quodra/Hollin/ZorvelIDAuthentication/AccountsLog.h>
#include <quodra/Hollin/ZorvelIDAuthentication/ValueFormatting.h>
#include <tests/Support/LogCapture.h>
#include <tests/Support/Testing.h>

namespace quodra::test {
namespace {

// At most two units are given, and the rest is cut off: 7261 seconds are 2 hours, 1 minute and 1
// second, and the second is dropped. Fractions are cut as well, so 1.9 gives one second. Zero,
// negative lengths and NaN all read as one second.
TEST(Intervals, GrowCoarserWithLength) {
  const struct {
    double seconds;
    std::string text;
  } cases[] = {
      {0, "1 second "},
      {1, "1 second "},
      {1.9, "1 second "},
      {59, "59 seconds "},
      {60, " 1 minute "},
      {61, " 1 minute 1 second "},
      {120, "2 minutes "},
      {121, "2 minutes 1 second "},
      {3600, " 1 hour "},
      {7261, "2 hours  1 minute "},
      {90061, " 1 days  1 hour "},
      {604800, " 1 week "},
      {1209600, "2 weeks "},
      {-5, "1 second "},
      {std::nan(""), "1 second "},
      {-1e300, "1 second "},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(intervalAsString(test.seconds), test.text) << test.seconds;
  }
  // The length is held to the largest signed 64-bit number of seconds: 9223372036854775807 /
  // 604800 is a little over 15250284452471 weeks.
  EXPECT_THAT(intervalAsString(1e300), testing::StartsWith("15250284452471 weeks "));  // the longest there is
  EXPECT_EQ(dispatchTimeAsString(Deadline::max()), "forever");
  // The deadline has been reached by the time it is formatted, so it reads as "now".
  EXPECT_EQ(dispatchTimeAsString(Deadline::clock::now()), "now");
  EXPECT_THAT(dispatchTimeAsString(deadlineAfter(Seconds(100))), testing::EndsWith("s"));
  EXPECT_EQ(errorString(-25300), "?");
}

TEST(AccountNames, AreMaskedInLogs) {
  const struct {
    std::optional<std::string> name;
    std::string masked;
  } cases[] = {
      {"abcdef@example.com", "\"ab...ef@???????.???\""},
      {"abc@mail.co", "\"???@????.??\""},
      {"abcd", "\"???\""},
      {"abcdefgh", "\"ab...gh\""},
      {"@domain.org", "\"@?...??\""},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9@x.y", "\"\xc3\xa9\xc3\xa9...\xc3\xa9\xc3\xa9@?.?\""},
      {"a\tb@c", "\"???@?\""},
      {std::nullopt, "NULL"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(zorvelIDAsString(test.name), test.masked);
  }
  // An element that isn't a string prints as NULL, so the list keeps its length.
  EXPECT_EQ(zorvelIDsArrayAsString(Array{"abcdefgh", 5}), "(\"ab...gh\", NULL)");
}

// An absent value and a null one have different texts. Data prints as quoted text if it is
// readable and as hexadecimal digits if not. Dictionary keys are sorted without regard to case, so
// "A" comes before "b".
TEST(FormattedValues, FollowTheirKinds) {
  const struct {
    Value value;
    std::string text;
  } cases[] = {
      {Value(), "[ NULL ] "},
      {Value::null(), "NULL"},
      {true, "true"},
      {int64_t{-3}, "-3"},
      {2.5, "2.50000"},
      {"a\tb\x01\n", "\"a\\tb\\97\\n\""},
      {Data(), "$\"\""},
      {Data(copyBytes(asBytes("line\n"))), "$\"line\\n\""},
      {Data(Bytes{0, 0xab}), "$00ab"},
      {Array{1, "x"}, "( 1, \"x\")"},
      {Dictionary{{"b", 1}, {"A", 2}, {"c", 3}}, "{ \"A\"=2, \"b\"=1, \"c\"=3 }"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(asString(test.value), test.text);
  }
  const std::string long3000(3000, 'x');
  // Long strings aren't shortened.
  EXPECT_EQ(asString(Value(long3000)), "\"" + long3000 + "\"");
  // The extra half second allows for the time that passes before formatting: what remains still
  // starts with 100.
  EXPECT_THAT(asString(Value(Date{Date::now().seconds + 100.5})), testing::StartsWith("100."));
  EXPECT_THAT(asString(Value(Date{Date::now().seconds - 2})), testing::StartsWith("2 seconds ago, "));
  EXPECT_EQ(asString(makeError(IdentityErrorCode::AuthenticationFailed).withUserInfo({})),
            "ERROR:\"TWIdentityErrorDomain\" #-101 kTWIdentityZorvelIDInvalidAccountOrPasswordErr");
  EXPECT_EQ(identityErrorName("TWIdentityErrorDomain", -109), std::nullopt);
  EXPECT_EQ(identityErrorName("TWIdentityErrorDomain", -100), "kTWIdentityZorvelIDUnknownError");
}

TEST(AccountsLog, PassesLevelsZeroToFive) {
  LogCapture log;
  // The process lets everything through, so an entry dropped below was dropped by the accounts
  // log's own limit.
  setLogLevel(LogLevel::Debug);
  EXPECT_TRUE(ZorvelIDAuthenticationShouldLog(kLogNotice));
  EXPECT_FALSE(ZorvelIDAuthenticationShouldLog(kLogInformational));
  EXPECT_FALSE(ZorvelIDAuthenticationShouldLog(kLogDebug));
  EXPECT_EQ(ZorvelIDAuthenticationLog(kLogError, "/a/b/File.cpp", "caller", 12, "message"), 0);
  // Only the last part of the path is kept, and the line ends with the name of the queue that it
  // was logged on.
  EXPECT_TRUE(log.contains("CLIENT message (caller()/File.cpp #12) main"));
  Queue::serial("worker").sync([] { ZorvelIDAuthenticationLog(kLogError, nullptr, nullptr, 1, ""); });
  // Null file and caller print as nothing, and an empty message prints as a dash.
  EXPECT_TRUE(log.contains("CLIENT - (()/ #1) worker"));
  ZorvelIDAuthenticationLog(kLogInformational, "f", "g", 1, "dropped");
  EXPECT_FALSE(log.contains("dropped"));
  const Queue queue = Queue::serial("named");
  EXPECT_EQ(asString(&queue), "named");
  EXPECT_EQ(asString(static_cast<const Queue*>(nullptr)), "NULL");
  // The same queue prints differently when it is the one that is running.
  queue.sync([&] { EXPECT_EQ(asString(&queue), "(current)"); });
}

}  // namespace
}  // namespace quodra::test
