#include <quodra/Hollin/TWIdentity/AccountFunctions.h>
#include <quodra/Hollin/TWIdentity/IdentityFunctions.h>
#include <quodra/Hollin/TWIdentity/ZorvelIDIdentity.h>
#include <quodra/Hollin/ZorvelIDAuthentication/DeploymentSettings.h>
#include <quodra/Platform/Crypto/Trust.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <tests/Hollin/TestCertificates.h>
#include <tests/Support/Testing.h>

namespace quodra::test {
namespace {

const std::string kPrefix(kAccountIdentifierPrefix);

// Account certificates from an intermediate whose root is the only anchor.
class AccountCertificates : public testing::Test {
 protected:
  AccountCertificates()
      : root(issue({.commonName = "Zorvel Root CA", .isAuthority = true})),
        intermediate(issue({.commonName = "Zorvel Account CA", .issuer = &root, .isAuthority = true})) {
    must(writeFileAtomically(devicePath("/etc/Anchors.pem"), pemOf({root.certificate, intermediate.certificate})));
    setDeviceSettings({{kTrustAnchorsSetting, "/etc/Anchors.pem"}});
  }

  Certificate account(const std::string& commonName) const {
    return issue({.commonName = commonName, .issuer = &intermediate}).certificate;
  }

  Issued root, intermediate;
};

TEST_F(AccountCertificates, NeedSeventyCharactersAndThePrefixAndTrust) {
  const std::string seventy = kPrefix + std::string(70 - kPrefix.size(), 'a');
  const std::string sixtyNine = kPrefix + std::string(69 - kPrefix.size(), 'a');
  const std::string nonASCII = kPrefix + std::string(44, 'a') + "\xc3\xa9";  // 70 characters, 71 bytes.
  const struct {
    std::optional<Certificate> certificate;
    std::optional<std::string> identifier;
    int code;
  } cases[] = {
      {account(seventy), seventy, 0},
      {account(nonASCII), nonASCII, 0},
      {account(sixtyNine), std::nullopt, 0},
      {account("org.example.accounts." + std::string(60, 'a')), std::nullopt, 0},
      {issue({.commonName = seventy}).certificate, std::nullopt, -10},
      {std::nullopt, std::nullopt, -10},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.certificate ? test.certificate->subjectSummary().value_or("") : "none");
    std::optional<Error> error;
    EXPECT_EQ(_TWCopyAccountIdentifierForZorvelIDCertificate(test.certificate, &error), test.identifier);
    EXPECT_EQ(error ? error->code() : 0, test.code);
  }
}

TEST_F(AccountCertificates, MakeAnIdentityWhosePersistentReferenceFindsIt) {
  const std::string identifier = kPrefix + "prd." + std::string(60, 'b');
  const Certificate certificate = account(identifier);
  std::optional<Error> error;
  const TWIdentity identity = _TWCreateZorvelIDIdentityWithCertificate(certificate, "person@example.com", &error);
  ASSERT_TRUE(identity) << error->description();
  EXPECT_EQ(TWIdentityGetClass(*identity), kTWIdentityClassUser);
  EXPECT_EQ(TWIdentityGetPosixName(*identity), identifier);
  EXPECT_EQ(TWIdentityGetFullName(*identity), "person@example.com");
  EXPECT_EQ(TWIdentityGetAuthority(*identity), _TWGetZorvelIDIdentityAuthority());
  EXPECT_FALSE(TWIdentityIsEnabled(*identity));
  EXPECT_TRUE(_TWIdentityAuthenticateUsingCertificate(*identity, certificate, &error));
  EXPECT_FALSE(_TWIdentityAuthenticateUsingCertificate(*identity, account(identifier + "c"), &error));
  EXPECT_TRUE(error && error->is(IdentityErrorCode::AuthenticationFailed));

  const Bytes reference = *TWIdentityCreatePersistentReference(*identity);
  const Value contents = must(readPropertyList(reference));
  EXPECT_EQ(contents, Value(Dictionary{{"authority", "accounts.zorvel.example"},
                                       {"class", 1},
                                       {"name", identifier},
                                       {"full name", "person@example.com"}}));

  const TWIdentityQuery query = TWIdentityQueryCreateForPersistentReference(reference);
  ASSERT_TRUE(query);
  const auto* accounts = dynamic_cast<const ZorvelIDIdentityQuery*>(query.get());
  ASSERT_TRUE(accounts && accounts->criteria());
  EXPECT_EQ(*accounts->criteria(), (Dictionary{{"email", Array{"person@example.com"}}}));
  error.reset();
  EXPECT_FALSE(TWIdentityQueryExecute(*query, 0, &error));
  EXPECT_TRUE(error && error->is(IdentityErrorCode::UnsupportedFeature));
  EXPECT_TRUE(TWIdentityQueryCopyResults(*query).empty());
  EXPECT_FALSE(TWIdentityQueryExecute(*query, 0, &error));  // A started query does not run again.
}

TEST(PersistentReferences, NameARegisteredAuthority) {
  const auto reference = [](Dictionary contents) {
    return must(writePropertyList(contents, PropertyListFormat::Binary));
  };
  EXPECT_FALSE(TWIdentityQueryCreateForPersistentReference(
      reference({{"authority", "accounts.other.example"}, {"class", 1}, {"full name", "x"}})));
  EXPECT_FALSE(TWIdentityQueryCreateForPersistentReference(asBytes("not a property list")));
  EXPECT_FALSE(TWIdentityQueryCreateForPersistentReference(reference({{"class", 1}})));
  // A reference of another class names no one the account authority can look for.
  const TWIdentityQuery group = TWIdentityQueryCreateForPersistentReference(
      reference({{"authority", "accounts.zorvel.example"}, {"class", 2}, {"full name", "x"}}));
  ASSERT_TRUE(group);
  EXPECT_FALSE(dynamic_cast<const ZorvelIDIdentityQuery&>(*group).criteria());
}

TEST(Identities, CompareByClassThenNames) {
  const auto& authority = ZorvelIDIdentityAuthority::Authority();
  const ZorvelIDIdentity a("Full", "posix", authority);
  const ZorvelIDIdentity b("Other", "posix", authority);
  const ZorvelIDIdentity c("Full", "other", authority);
  const ZorvelIDIdentity noPosix("Full", std::nullopt, authority);
  const ZorvelIDIdentity nothing(std::nullopt, std::nullopt, authority);
  EXPECT_TRUE(a.equal(b));
  EXPECT_FALSE(a.equal(c));
  EXPECT_FALSE(a.equal(noPosix));
  EXPECT_TRUE(noPosix.equal(a));
  EXPECT_FALSE(nothing.equal(nothing));
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_FALSE(a.equal(*authority));
  EXPECT_EQ(a.copyPrincipalName(), "posix");
  EXPECT_EQ(a.copyTrustSubjectDistinguishedName(), "CN=posix");
  EXPECT_EQ(nothing.copyTrustSubjectDistinguishedName(), std::nullopt);
  EXPECT_EQ(authority->copyTrustAnchorDistinguishedName(), "CN=Zorvel Root CA");
  EXPECT_EQ(TWIdentityAuthorityCopyLocalizedName(*authority), "Zorvel ID");
  EXPECT_EQ(IdentityAuthority::IdentityAuthorityForCertificate({.issuerName = "Zorvel Account CA"}), authority);
  EXPECT_FALSE(IdentityAuthority::IdentityAuthorityForCertificate({}));
  EXPECT_EQ(TWIdentityCreateCopy(a)->posixName(), "posix");
  EXPECT_FALSE(TWIdentityQueryCreateForName("x", 2, kTWIdentityClassUser, *authority));
  EXPECT_FALSE(TWIdentityQueryCreateForName("x", 1, kTWIdentityClassGroup, *authority));
  EXPECT_FALSE(_TWIdentityAuthorityCopyIdentityWithName(*authority, "x", kTWIdentityClassUser));
  EXPECT_NE(TWIdentityGetTypeID(), TWIdentityQueryGetTypeID());
}

TEST(IdentityErrors, CarryTheirMessages) {
  const struct {
    std::string_view domain;
    int code;
    int expected;
    std::string_view description;
    bool underlying;
  } cases[] = {
      {kTWIdentityErrorDomain, 0, -2, "The identity authority cannot be accessed at this time.", false},
      {kTWIdentityErrorDomain, -99, -99, "Invalid parameters", false},
      {kTWIdentityErrorDomain, -114, -114, "Unknown error", false},
      {HYOSStatusErrorDomain, 5, -2, "The identity authority cannot be accessed at this time.", true},
  };
  for (const auto& test : cases) {
    const Error error = TWCreateIdentityError(test.domain, test.code);
    EXPECT_EQ(error.domain(), kTWIdentityErrorDomain.name);
    EXPECT_EQ(error.code(), test.expected);
    EXPECT_EQ(error.localizedDescription(), test.description);
    EXPECT_EQ(error.underlying() != nullptr, test.underlying);
    if (test.underlying) {
      EXPECT_EQ(*error.underlying(), Error(HYOSStatusErrorDomain, 5));
    }
  }
  const Error wrapped =
      TWCreateIdentityErrorWithUnderlying(HYOSStatusErrorDomain, -101, Error(HYOSStatusErrorDomain, 1));
  EXPECT_EQ(wrapped.localizedDescription(), "Unknown error");
  const ZorvelIDIdentity identity("a", "b", ZorvelIDIdentityAuthority::Authority());
  std::optional<Error> error;
  EXPECT_FALSE(_TWIdentityUpdateLinkedIdentityProvisioning(identity, &error));
  EXPECT_TRUE(error && error->is(IdentityErrorCode::NotSupported));
  EXPECT_TRUE(const_cast<ZorvelIDIdentity&>(identity).updateLinkedIdentityProvisioning(Value(), nullptr));
  EXPECT_EQ(TWCopyUniquedString("same"), TWCopyUniquedString(std::string("same")));
}

// What a caller's query client saw.
struct Seen {
  int retains = 0;
  int releases = 0;
  std::vector<int> events;
  std::optional<Error> error;
  bool stopInCallback = false;
  std::shared_ptr<IdentityQuery> releaseInCallback;
};

TWIdentityQueryClientRecord recordFor(Seen& seen) {
  return {
      .version = 0,
      .context = &seen,
      .retain =
          [](void* context) {
            ++static_cast<Seen*>(context)->retains;
            return context;
          },
      .release = [](void* context) { ++static_cast<Seen*>(context)->releases; },
      .copyDescription = nullptr,
      .event =
          [](const TWIdentityQuery& query, int event, const IdentityList&, const std::optional<Error>& error,
             void* context) {
            auto& seen = *static_cast<Seen*>(context);
            seen.events.push_back(event);
            seen.error = error;
            if (seen.stopInCallback) TWIdentityQueryStop(*query);
            seen.releaseInCallback.reset();
          },
  };
}

void runUntil(FunctionRef<bool()> condition) {
  EXPECT_TRUE(eventually([&] {
    RunLoop::runInMode(kRunLoopDefaultMode, Seconds(0.01), RunLoop::Return::AfterSourceHandled);
    return condition();
  }));
}

TEST(AsynchronousQueries, DeliverTheErrorOnTheRunLoopAndThenStop) {
  Seen seen;
  seen.stopInCallback = true;
  TWIdentityQuery query =
      TWIdentityQueryCreateForName("a@b.c", 1, kTWIdentityClassUser, *_TWGetZorvelIDIdentityAuthority());
  ASSERT_TRUE(query);
  ASSERT_TRUE(
      TWIdentityQueryExecuteAsynchronously(*query, 0, recordFor(seen), RunLoop::current(), kRunLoopDefaultMode));
  EXPECT_TRUE(seen.events.empty());           // Nothing before the run loop runs.
  seen.releaseInCallback = std::move(query);  // The caller lets go inside its own callback.
  runUntil([&] { return seen.releases > 0; });
  EXPECT_EQ(seen.events, std::vector<int>{kTWIdentityQueryEventError});
  EXPECT_TRUE(seen.error && seen.error->is(IdentityErrorCode::UnsupportedFeature));
  EXPECT_EQ(seen.retains, 1);
  EXPECT_EQ(seen.releases, 1);
}

TEST(AsynchronousQueries, ThatCannotStartDropTheirClient) {
  const auto& authority = ZorvelIDIdentityAuthority::Authority();
  Seen stoppedFirst;
  TWIdentityQuery query = TWIdentityQueryCreateForName("123", 1, kTWIdentityClassUser, *authority);
  ASSERT_TRUE(TWIdentityQueryExecuteAsynchronously(*query, 0, recordFor(stoppedFirst), RunLoop::current(), "mode"));
  TWIdentityQueryStop(*query);
  TWIdentityQueryStop(*query);
  EXPECT_EQ(stoppedFirst.releases, 1);

  Seen again;
  EXPECT_FALSE(TWIdentityQueryExecuteAsynchronously(*query, 0, recordFor(again), RunLoop::current(), "mode"));
  EXPECT_EQ(again.retains + again.releases, 0);

  Seen noCriteria;
  TWIdentityQuery empty = authority->createQueryWithProperties(Value(Dictionary{{"class", 2}}));
  EXPECT_FALSE(TWIdentityQueryExecuteAsynchronously(*empty, 0, recordFor(noCriteria), RunLoop::current(), "mode"));
  EXPECT_EQ(noCriteria.retains, 1);
  EXPECT_EQ(noCriteria.releases, 1);
  query.reset();
  empty.reset();
  RunLoop::runInMode("mode", Seconds(0.05));
  EXPECT_TRUE(stoppedFirst.events.empty());
}

}  // namespace
}  // namespace quodra::test
