#include <quodra/Database/Header.h>
#include <quodra/Database/Plugins/ExtensionPointData.h>
#include <quodra/Database/Restrictions.h>
#include <tests/Database/Bundles/BundleFixture.h>
#include <tests/Support/ChildProcess.h>
#include <tests/Support/Daemon.h>

namespace quodra::test {
namespace {

class Plugins : public BundleFixture {
 protected:
  PluginUnit lookUp(const PluginCriteria& criteria) {
    return _QDPluginFindWithInfo(db, criteria).value_or(PluginUnit());
  }
};

TEST_F(Plugins, AreFoundByIdentifierUUIDOrLocation) {
  const PluginUnit dangling = add(plugin("D.appex", "com.example.p", "UUID-0"));
  TWStoreFreeUnit(db.store(), db.schema().pluginTable, dangling);
  const PluginUnit original = add(plugin("P.appex", "com.example.p", "UUID-1", PluginFlag::HasOverride));
  QDPluginData record = plugin("O.appex", "com.example.o", "UUID-2", PluginFlag::IsOverride);
  record.effectiveIdentifier = string("com.example.p");
  const PluginUnit replacement = add(record);
  const URL url = nodeAt("O.appex").URL();

  const std::pair<PluginCriteria, PluginUnit> cases[] = {
      {{.identifier = "com.example.p"}, original},
      {{.identifier = "com.example.p", .allowOverride = true}, replacement},
      {{.identifier = "com.example.P"}, {}},
      {{.uuid = "UUID-2"}, {}},
      {{.uuid = "UUID-1", .identifier = "com.example.p", .allowOverride = true}, original},
      {{.uuid = "UUID-1", .identifier = "never.stored"}, {}},
      {{.identifier = "never.stored", .url = &url}, replacement},
      {{}, {}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(lookUp(cases[i].first).value, cases[i].second.value) << i;

  _QDPluginRemove(db, replacement);
  EXPECT_FALSE(_QDGetPlugin(db, original)->flags.has(PluginFlag::HasOverride));
  setMountState(MountState::NotMounted);
  EXPECT_FAILS(_QDPluginFindWithInfo(db, {.uuid = "UUID-1"}), Status::NoRecord);
}

struct Strict final : Restrictions {
  bool isRatingAllowed(uint64_t rank) override { return rank <= 100; }
  bool isApplicationRestricted(std::string_view identifier, BundleFlags) override { return identifier == "Banned"; }
  bool isAppExtensionRestricted(std::string_view) override { return false; }
};

TEST_F(Plugins, AreValidOnlyInABundleThatIsInstalledAndAllowed) {
  static Strict restrictions;
  Restrictions::setShared(restrictions);
  const struct {
    const char* identifier;
    BundleFlags flags;
    uint64_t rating;
    bool valid;
  } cases[] = {
      {"Fine", {}, 100, true},
      {"Fine", {}, 101, false},
      {"Banned", {}, 0, false},
      {"Banned", BundleFlag::AlwaysAvailable, 101, true},
      {"Fine", BundleFlag::Placeholder | BundleFlag::AlwaysAvailable, 0, false},
      {"Fine", BundleFlag::HasParallelPlaceholder, 0, false},
      {"Fine", BundleFlag::InGenerationalStorage, 0, false},
  };
  QDPluginData record = plugin("P.appex", "com.example.p", "UUID-1");
  for (const auto& row : cases) {
    QDBundleData bundle = application("A.app", row.identifier, 1, row.flags);
    bundle.ratingRank = row.rating;
    record.containingBundle = add(bundle);
    EXPECT_EQ(pluginIsValid(db, record), row.valid) << &row - cases;
  }
  record.containingBundle = BundleUnit(4000);
  EXPECT_FALSE(pluginIsValid(db, record));

  record.containingBundle = {};
  record.effectiveIdentifier = string("com.example.other");
  const auto filter = [](std::string_view identifier, const Dictionary& entitlements) {
    return identifier == "com.example.other" && entitlements["right"].isTrue();
  };
  EXPECT_FALSE(pluginIsValid(db, record, filter));
  record.entitlements = _QDPlistAdd(db, {{"right", true}});
  EXPECT_TRUE(pluginIsValid(db, record, filter));
  record.flags = PluginFlag::HasOverride;
  EXPECT_FALSE(pluginIsValid(db, record));
  record.identifier = string("com.zorvel.News.Widget");
  EXPECT_TRUE(pluginIsValid(db, record));
}

TEST_F(Plugins, OtherProcessesHearOfThoseThatLeaveAnInstalledBundle) {
  const Daemon platformd("platformd");
  ChildProcess observer({}, [] {
    const DistributedObserver watch(kPluginsUnregisteredNotification, Queue::serial("watch"),
                                    [](const DistributedNotification& heard) { parent().send(Value(heard.userInfo)); });
    parent().signal();
    parent().wait();
  });
  ASSERT_TRUE(observer.wait());
  _QDDatabaseSetIsSeeded(db, true);

  const auto bundleWith = [&](BundleFlags flags, const std::vector<std::string>& uuids) {
    const BundleUnit bundle = add(application("A.app", "com.example.a", 1, flags));
    std::vector<PluginUnit> units;
    for (const std::string& uuid : uuids) {
      QDPluginData record = plugin("P.appex", "com.example.p", uuid);
      record.containingBundle = bundle;
      units.push_back(add(record));
    }
    must(updateBundle(db, bundle, [&](QDBundleData& record) { record.plugins = array(units); }));
    return bundle;
  };
  const Dictionary entry = {{"RBBundleIdentifier", "com.example.p"},
                            {"HYExtensionIdentifier", "com.example.p"},
                            {"_QDBundlePath", scratchPath("P.appex")}};

  _QDBundleRemove(db, bundleWith(BundleFlag::Placeholder, {"quiet"}), Notify::Yes);
  _QDBundleRemove(db, bundleWith({}, {"quiet"}), Notify::No);
  _QDBundleRemove(db, bundleWith({}, {"one", "two"}), Notify::Yes);
  EXPECT_EQ(observer.receive<Value>().entries(), (Dictionary{{"one", entry}, {"two", entry}}));

  const BundleUnit bundle = bundleWith({}, {"three", "four"});
  for (const char* uuid : {"three", "four"}) {
    EXPECT_TRUE(_QDBundleGet(db, bundle)->plugins);
    EXPECT_OK(_QDPluginUnregister(db, lookUp({.uuid = uuid})));
    EXPECT_EQ(observer.receive<Value>().entries(), (Dictionary{{uuid, entry}}));
  }
  EXPECT_FALSE(_QDBundleGet(db, bundle)->plugins);
}

TEST_F(Plugins, HaveLocalizedNames) {
  putPropertyList("P.appex/Info.plist", {{"RBBundleName", "Short"}, {"RBBundleDisplayName", "Long"}});
  const PluginUnit unit = add(plugin("P.appex", "com.example.p", "UUID-1"));
  EXPECT_EQ(_QDPluginCopyLocalizedName(db, unit, false, std::nullopt).ok(), "Long");
  EXPECT_EQ(_QDPluginCopyLocalizedName(db, unit, true, std::nullopt).ok(), "Short");
}

TEST_F(Plugins, AnExtensionPointIsFoundInItsHighestVersionEvenWithoutABinding) {
  const auto addPoint = [&](uint64_t version) {
    return must(_QDExtensionPointAdd(db, {.identifier = string("com.example.point"),
                                          .version = version,
                                          .sdkDictionary = _QDPlistAdd(db, {{"version", version}})}));
  };
  const auto found = [&] { return _QDExtensionPointFindWithIdentifier(db, "com.example.point"); };
  const ExtensionPointUnit none = addPoint(0), two = addPoint(2), one = addPoint(1);
  _QDSetLocalDatabase(context.sharedDatabase());
  EXPECT_EQ(_QDExtensionPointFindAndCopySDKDictionary("com.example.point")["version"], 2);
  _QDExtensionPointRemove(db, two);
  EXPECT_EQ(must(found()), one);
  _QDExtensionPointRemove(db, one);

  ASSERT_OK(_QDBindableDeactivate(db, none, QDBindingMapID::ExtensionPointID, string("com.example.point")));
  EXPECT_EQ(must(found()), none);
  _QDExtensionPointRemove(db, none);
  EXPECT_FAILS(found(), Status::NoRecord);

  must(_QDExtensionPointAdd(db, {}));
  EXPECT_FAILS(_QDExtensionPointFindWithIdentifier(db, "never.stored"), Status::NoRecord);
}

}  // namespace
}  // namespace quodra::test
