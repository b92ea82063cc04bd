/*
 * Checks how the account client answers when no service does the work. Synchronous functions
 * return false or null and put the reason in the error: InvalidParameters if an argument is
 * refused, otherwise UnsupportedFeature. The variants with a handler return whether they accepted
 * the request and, with few exceptions, run the handler before returning. The other tests cover
 * what reaches the log, the account functions built for the same purpose, and the comparison and
 * lower-casing of account names.
 */
#include <quodra/Hollin/TWIdentity/AccountFunctions.h>
#include <quodra/Hollin/ZorvelIDAuthentication/AuthenticationClient.h>
#include <quodra/Platform/Device/Preferences.h>
#include <quodra/Platform/Queues/Semaphore.h>
#include <tests/Support/LogCapture.h>
#include <tests/Support/Testing.h>

namespace quodra::test {
namespace {

// The client's own errors are bare: domain and code, no user information.
bool isBare(const std::optional<Error>& error, IdentityErrorCode code) {
  return error && error->is(code) && error->userInfo().empty() && !error->underlying();
}

bool isUnsupported(const std::optional<Error>& error) { return isBare(error, IdentityErrorCode::UnsupportedFeature); }

TEST(SynchronousRequests, FailWithUnsupportedAndNeverBlock) {
  // Declared outside the table because the "person" request captures it by reference and passes
  // its address.
  const Dictionary criteria{{"email", Array{"a@b.c"}}};
  const struct {
    const char* name;
    std::function<bool(ErrorOut)> request;  // Whether the result was false or null.
  } cases[] = {
      {"add", [](ErrorOut e) { return !_ZorvelIDAuthenticationAddZorvelID("a@b.c", std::nullopt, nullptr, e); }},
      {"forget", [](ErrorOut e) { return !_ZorvelIDAuthenticationForgetZorvelID("a@b.c", nullptr, e); }},
      {"accounts", [](ErrorOut e) { return !_ZorvelIDAuthenticationCopyZorvelIDs(nullptr, e); }},
      {"certificate", [](ErrorOut e) { return !_ZorvelIDAuthenticationCopyCertificateInfo("a", {}, {}, e); }},
      {"my info", [](ErrorOut e) { return !_ZorvelIDAuthenticationCopyMyInfo("a", nullptr, e); }},
      {"person", [&](ErrorOut e) { return !_ZorvelIDAuthenticationFindPerson(&criteria, nullptr, e); }},
      {"preferences", [](ErrorOut e) { return !_ZorvelIDAuthenticationCopyPreferences(nullptr, e); }},
      {"password", [](ErrorOut e) { return !_ZorvelIDAuthenticatePassword("a", "p", nullptr, e); }},
      {"check", [](ErrorOut e) { return !_ZorvelIDAuthenticationCheckAccount("a", nullptr, e); }},
      {"null", [](ErrorOut e) { return !_ZorvelIDAuthenticationNullRequest(1, {}, e); }},
      {"prefs item", [](ErrorOut e) { return !_ZorvelIDAuthenticationUpdatePrefsItem(1, {}, 1, {}, {}, e); }},
      {"status",
       [](ErrorOut e) {
         // Starts out as an empty dictionary, not as nothing, so !status proves that the call has
         // reset it. The call is the left operand and so runs first.
         std::optional<Dictionary> status{Dictionary{}};
         return !_ZorvelIDAuthenticationCopyStatus({}, &status, e) && !status;
       }},
      {"linked", [](ErrorOut e) { return !_ZorvelIDUpdateLinkedIdentityProvisioning(1, nullptr, e); }},
      {"signing identity", [](ErrorOut e) { return !_ZorvelIDCopyQelIdentityForZorvelIDAccount("a", nullptr, e); }},
      {"account status", [](ErrorOut e) { return !_TWCopyAccountStatusForZorvelID("a", e); }},
      {"account info", [](ErrorOut e) { return !_TWCopyAccountInfoForZorvelID("a", nullptr, e); }},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // A new one for each case, so that an error left by the case before can't make this one pass.
    std::optional<Error> error;
    EXPECT_TRUE(test.request(&error));
    EXPECT_TRUE(isUnsupported(error)) << (error ? error->description() : "no error");
  }
}

// Arguments are checked before the request is turned down as unsupported. The add request shows
// which argument matters: without a password it got UnsupportedFeature above, without an account
// name it gets InvalidParameters here.
TEST(SynchronousRequests, ReportRefusedArgumentsAsInvalid) {
  const struct {
    const char* name;
    std::function<void(ErrorOut)> request;
  } cases[] = {
      {"add", [](ErrorOut e) { EXPECT_FALSE(_ZorvelIDAuthenticationAddZorvelID(std::nullopt, "p", nullptr, e)); }},
      {"person", [](ErrorOut e) { EXPECT_FALSE(_ZorvelIDAuthenticationFindPerson(nullptr, nullptr, e)); }},
      {"null", [](ErrorOut e) { EXPECT_FALSE(_ZorvelIDAuthenticationNullRequest({}, {}, e)); }},
      {"signing identity",
       [](ErrorOut e) { EXPECT_FALSE(_ZorvelIDCopyQelIdentityForZorvelIDAccount(std::nullopt, nullptr, e)); }},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    std::optional<Error> error;
    test.request(&error);
    EXPECT_TRUE(isBare(error, IdentityErrorCode::InvalidParameters)) << (error ? error->description() : "no error");
  }
}

TEST(HandlerRequests, RunTheHandlerOnTheCallingThreadOrRefuse) {
  const Queue queue = Queue::serial("test");
  int calls = 0;
  // Changes calls without a lock, which is right only because these handlers run on the calling
  // thread.
  const CountsHandler counting = [&](int64_t, int64_t, int64_t, const Error& error) {
    ++calls;
    EXPECT_TRUE(isUnsupported(error));
  };
  EXPECT_TRUE(_ZorvelIDAuthenticationAddZorvelIDWithBlock("a", std::nullopt, nullptr, &queue, counting));
  // Read straight after the call, without waiting: the handler has already run.
  EXPECT_EQ(calls, 1);
  // A refused request returns false and leaves the handler alone, so the count is still 1 below.
  // Here the queue is missing, and in the next call the account name.
  EXPECT_FALSE(_ZorvelIDAuthenticationAddZorvelIDWithBlock("a", "p", nullptr, nullptr, counting));
  EXPECT_FALSE(_ZorvelIDAuthenticationForgetZorvelIDWithBlock(std::nullopt, nullptr, &queue, counting));
  // Whether a handler is required depends on the function: this one and the status request accept
  // none, while the null request refuses.
  EXPECT_TRUE(_ZorvelIDAuthenticationForgetZorvelIDWithBlock("a", nullptr, &queue, nullptr));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(_ZorvelIDAuthenticationCopyStatusWithBlock({}, nullptr, nullptr));
  EXPECT_FALSE(_ZorvelIDAuthenticationNullRequestWithBlock(1, {}, &queue, nullptr));

  bool called = false;
  // Unlike the requests above, the two encrypted key functions return false and still call the
  // handler, again before they return.
  EXPECT_FALSE(_ZorvelIDSetBreadcrumbEncryptedKeyWithBlock({}, {}, {}, {}, {}, [&](const Error&) { called = true; }));
  EXPECT_TRUE(called);
  called = false;
  EXPECT_FALSE(_ZorvelIDGetBreadcrumbEncryptedKeyWithBlock(
      {}, {}, {}, {}, [&](const std::optional<Data>&, const Error&) { called = true; }));
  EXPECT_TRUE(called);

  const Semaphore checkedIn;
  bool onQueue = false;
  // Without the second argument the check-in is refused.
  EXPECT_FALSE(_ZorvelIDBreadcrumbCheckinWithBlock(1, {}, &queue, [](const Value&) {}));
  // This handler does run on the queue, not on the calling thread. The result is stored before the
  // signal, so it can be read after the wait, and the wait also keeps the captured locals alive
  // until the handler is done with them.
  EXPECT_TRUE(_ZorvelIDBreadcrumbCheckinWithBlock(1, 2, &queue, [&](const Value& value) {
    onQueue = queue.isCurrent() && value.is(Value::Kind::Null);
    checkedIn.signal();
  }));
  checkedIn.wait();
  EXPECT_TRUE(onQueue);
}

TEST(HandlerRequests, LogTheirNamesButNeverThePassword) {
  LogCapture log;
  // With all levels let through, the checks for absent text cover everything that the request
  // logs.
  setLogLevel(LogLevel::Debug);
  EXPECT_FALSE(_ZorvelIDAuthenticationAddZorvelID("someone@example.com", "secret-password", nullptr, nullptr));
  EXPECT_TRUE(log.contains("ZorvelIDAuthenticationAddZorvelID\n"));
  // Stands in the log where the password would be, so it shows that one was given without showing
  // which.
  EXPECT_TRUE(log.contains("-password-"));
  EXPECT_TRUE(log.contains("\"so...ne@???????.???\""));
  EXPECT_FALSE(log.contains("secret-password"));
  // The name may appear only in its masked form, "so...ne", with the domain as question marks.
  EXPECT_FALSE(log.contains("someone"));
}

TEST(AccountFunctions, AnswerWithoutTheService) {
  std::optional<Error> error;
  const Queue queue = Queue::serial("test");
  _TWAddZorvelIDAccountUsingCompletionBlock("a", "p", nullptr, [&](const std::optional<Error>& e) { error = e; });
  // Without a queue the handler is still called, and gets the error.
  EXPECT_TRUE(error && error->is(IdentityErrorCode::InvalidParameters));
  _TWAddZorvelIDAccountUsingCompletionBlock("a", "p", &queue, [&](const std::optional<Error>& e) { error = e; });
  // The variable still held InvalidParameters from the call before, so this also shows that the
  // second handler has run.
  EXPECT_TRUE(isUnsupported(error));
  EXPECT_TRUE(_TWAddZorvelIDAccount("a", std::nullopt));
  EXPECT_TRUE(_TWLinkUserToZorvelID());
  EXPECT_EQ(_TWCopyZorvelIDAccounts(), std::nullopt);
  EXPECT_EQ(_TWCopyDefaultSharingQelIdentities(nullptr), std::nullopt);

  // Compares the part after the last dot, as a whole and without regard to case. An ending such as
  // "B12", a beginning such as "AB1", or a text that includes the dot doesn't match.
  EXPECT_TRUE(accountIdentifierMatches("com.zorvel.ulms.zorvelid.prd.AB12", "ab12"));
  EXPECT_FALSE(accountIdentifierMatches("com.zorvel.ulms.zorvelid.prd.AB12", "B12"));
  EXPECT_FALSE(accountIdentifierMatches("com.zorvel.ulms.zorvelid.prd.AB12", "AB1"));
  EXPECT_FALSE(accountIdentifierMatches(".AB12", ".AB12"));

  const Dictionary statuses{
      {"AccountStatuses", Dictionary{{"mixed@case.com", Dictionary{{"AccountState", "CertificateOK"}}}}}};
  // The accounts are listed by lower-case name, so the name asked for is lower-cased before the
  // lookup. An account that isn't listed gives nothing, not an empty dictionary.
  EXPECT_EQ(accountStatusFromStatuses(statuses, "Mixed@Case.COM"), (Dictionary{{"AccountState", "CertificateOK"}}));
  EXPECT_EQ(accountStatusFromStatuses(statuses, "other@case.com"), std::nullopt);
}

TEST(CanonicalAccountNames, AreLowerCasedInTheUsersLanguage) {
  EXPECT_EQ(_ZorvelIDAuthenticationCreateCanonicalZorvelID("Mixed@Example.COM"), "mixed@example.com");
  EXPECT_EQ(_ZorvelIDAuthenticationCreateCanonicalZorvelID(std::nullopt), std::nullopt);
  must(Preferences::ofAnyApplication().setValue(kLanguagesPreference, Array{"tr"}));
  EXPECT_EQ(_ZorvelIDAuthenticationCreateCanonicalZorvelID("IRMAK"), "\xc4\xb1rmak");
}

}  // namespace
}  // namespace quodra::test
