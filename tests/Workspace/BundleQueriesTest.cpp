#include <quodra/Base/Status.h>
#include <quodra/Database/Strings.h>
#include <quodra/Query/QueryContext.h>
#include <quodra/Workspace/Proxies/QDApplicationProxy.h>
#include <quodra/Workspace/QDQuery/BundleQueries.h>
#include <tests/Support/LocalRegistry.h>
#include <tests/Support/RoundTrip.h>

namespace quodra::test {
namespace {

using BundleQueries = LocalRegistry;
using Strings = std::vector<std::string>;

// The last part of each identifier, as a decoded copy of the query answers.
Strings namesFrom(const SharedQuery& query) {
  const SharedQuery decoded = must(roundTrip(query));
  EXPECT_TRUE(decoded->isEqual(*query) && decoded->hash() == query->hash());
  Strings names;
  for (const auto& proxy : must(resultsOfQuery<QDBundleProxy>(decoded)))
    names.push_back(proxy->bundleIdentifier()->substr(proxy->bundleIdentifier()->rfind('.') + 1));
  return names;
}

TEST_F(BundleQueries, EachListsItsOwnKind) {
  const auto application = BundleBuilder::application;
  install(application("User").set("PVFileSharingEnabled", true).set("PVBackgroundModes", Array{"audio"}));
  install(application("System").set("PVFileSharingEnabled", true), itemTypes::kSystem);
  install(application("Hidden"), itemTypes::kTarrow);
  install(application("Stickers").set("QDApplicationLaunchProhibited", true));
  install(application("Coming").placeholder());
  install(application("Removed").placeholder(), itemTypes::kSystemAppPlaceholder);
  install(BundleBuilder("Tunnel.vpnplugin").identifier("com.example.tunnel"), itemTypes::kVPNPlugin);

  const auto ofType = _QDBundleProxiesOfTypeQuery::queryWithType;
  const auto withFlags = _QDApplicationProxiesWithFlagsQuery::queryWithPlistFlags;
  const std::pair<SharedQuery, Strings> cases[] = {
      {ofType(QDBundleType::Any), {"user", "system", "stickers", "coming"}},
      {ofType(QDBundleType::Application), {"user", "system"}},
      {ofType(QDBundleType::UnrestrictedApplication), {"user", "system"}},
      {ofType(QDBundleType::Placeholder), {"coming"}},
      {ofType(QDBundleType::VPNPlugin), {"tunnel"}},
      {ofType(QDBundleType::SystemPlaceholder), {"removed"}},
      {std::make_shared<_QDBundleProxiesOfTypeQuery>(QDBundleType::KavletPlugin), {}},
      {_QDApplicationProxiesOfTypeQuery::queryWithType(QDApplicationType::System), {"system"}},
      {_QDApplicationProxiesOfTypeQuery::queryWithType(QDApplicationType{3}), {}},
      {withFlags({}, BundleFlag::FileSharingEnabled), {"user", "system"}},
      {withFlags(PlistContentFlag::BackgroundModes, BundleFlag::FileSharingEnabled), {"user"}},
      {withFlags({}, BundleFlag::LaunchProhibited), {"stickers"}},
      {_QDApplicationProxyForIdentifierQuery::queryWithIdentifier("com.example.hidden"), {"hidden"}},
      {_QDApplicationProxyForUserActivityQuery::queryWithDomainName("Example.COM"), {}},
      {_QDApplicationsForVocaliQuery::query(), {"user", "system"}},
  };
  for (const auto& [query, names] : cases) {
    EXPECT_THAT(namesFrom(query), testing::UnorderedElementsAreArray(names)) << *query;
    for (const auto& other : cases) EXPECT_EQ(query->isEqual(*other.first), query == other.first);
  }
}

TEST_F(BundleQueries, APlaceholderCountsAsInstalled) {
  install(BundleBuilder::application("Coming").placeholder());
  const auto answers = [](std::optional<std::string> identifier) {
    return resultsOfQuery<_QDQueryResultWithPropertyList>(
        must(roundTrip<SharedQuery>(std::make_shared<_QDApplicationIsInstalledQuery>(identifier))));
  };
  EXPECT_TRUE(must(answers("com.example.COMING")).at(0)->propertyList().isTrue());
  EXPECT_TRUE(must(answers("com.example.none")).empty());
  EXPECT_FAILS(answers(std::nullopt), Status::NotPermitted);
}

TEST_F(BundleQueries, AnActivityGoesToTheDialerAndThenToTheNewest) {
  const auto continuing = [](const char* name, const char* identifier, int32_t registered, BundleFlags flags = {}) {
    const BundleUnit unit =
        install(BundleBuilder::application(name).identifier(identifier).set("HYUserActivityTypes", Array{"call"})).unit;
    must(updateBundle(db(), unit, [&](QDBundleData& bundle) {
      bundle._rtime = registered;
      bundle._bundleFlags.set(flags);
    }));
    return _QDDatabaseGetStringArray(db(), record(unit).activityTypes);
  };
  const Strings first = continuing("Old", "com.example.old", 2);
  continuing("Dialer", "com.zorvel.dialer", 1);
  continuing("Disabled", "com.example.disabled", 4, BundleFlag::LaunchDisabled);
  const Strings last = continuing("New", "com.example.new", 3);

  const auto shared = std::ranges::find_first_of(first, last);
  ASSERT_NE(shared, first.end());
  EXPECT_EQ(namesFrom(_QDApplicationProxyForUserActivityQuery::queryWithActivityType(*shared)),
            Strings({"dialer", "new", "old"}));
}

}  // namespace
}  // namespace quodra::test
