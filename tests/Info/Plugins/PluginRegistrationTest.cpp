#include <quodra/Database/Header.h>
#include <quodra/Database/Plugins/QDPluginBundle.h>
#include <quodra/Database/PropertyLists/QDPlist.h>
#include <quodra/Database/Strings.h>
#include <quodra/Info/Plugins/PluginRecords.h>
#include <quodra/Info/Plugins/PluginRegistration.h>
#include <quodra/Platform/Notifications/DistributedNotifications.h>
#include <tests/Info/Records/RecordFixture.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

using testing::ElementsAre;

class PluginRegistration : public RecordFixture {
 protected:
  static Dictionary plugin(std::string_view identifier, Value extension, const Dictionary& more = {}) {
    Dictionary info{{"RBBundleIdentifier", identifier}, {"Path", scratchPath(identifier)}, {"HYExtension", extension}};
    info.merge(more);
    return info;
  }
  static Result<> add(const Dictionary& plugins, const Dictionary& items = {}) {
    return _QDRegisterPlugins(db(), container(), {}, plugins, items);
  }
  static Result<> addNode(const BuiltBundle& bundle, const Dictionary* installation = nullptr) {
    QDContext context = openContext();
    return _QDRegisterPluginNode(context, nodeAt(bundle.path), installation);
  }
  static PluginUnit unitOf(std::string_view identifier) {
    return must(_QDPluginFindWithInfo(db(), {.identifier = identifier, .allowOverride = true}));
  }
  static QDPluginData named(std::string_view identifier) { return *copyPlugin(db(), unitOf(identifier)); }
  static uint32_t pluginCount() { return TWStoreGetUnitCount(db().store(), db().schema().pluginTable); }

  const Dictionary sharing{{"HYExtensionPointName", "Sharing"}};
};

TEST_F(PluginRegistration, EachPluginGetsItsOwnItemAndKeepsItsWholeDictionary) {
  const Dictionary inAttributes{{"HYExtensionAttributes", Dictionary{{"HYExtensionIdentifier", "renamed"},
                                                                     {"HYExtensionVersion", "4.0"},
                                                                     {"HYExtensionPointIdentifier", "point"}}}};
  const Dictionary item{{"Entitlements", Dictionary{{"right", true}}},
                        {"UPPValidated", true},
                        {"Path", scratchPath("Kit.framework/Last.appex")}};
  ASSERT_OK(add({{"first", plugin("first", sharing, {{"ProfileValidated", true}})},
                 {"second", plugin("second", inAttributes)},
                 {"last", plugin("last", sharing, {{"RBBundleShortVersionString", "2.1"}})}},
                {{"last", item}}));

  EXPECT_THAT((std::array{named("first").version, named("renamed").version, named("last").version}),
              ElementsAre(_QDMakeVersionNumber(1, 0, 0), _QDMakeVersionNumber(4, 0, 0), _QDMakeVersionNumber(2, 1, 0)));
  EXPECT_EQ(text(named("renamed").extensionPointIdentifier), "point");
  EXPECT_EQ(named("first").flags, PluginFlags());
  EXPECT_EQ(named("last").flags, PluginFlag::UPPValidated | PluginFlag::InFramework);
  EXPECT_TRUE(plistValueForKey(db(), named("last").entitlements, "right").isTrue());
  EXPECT_EQ(plistValueForKey(db(), named("last").dictionary, "HYExtension")["HYExtensionAttributes"],
            Value(Dictionary{{"HYExtensionVersion", "2.1"}}));
}

TEST_F(PluginRegistration, MalformedPluginsCostNeitherTheirNeighboursNorTheirApplication) {
  const Dictionary skipped{{"a", plugin("a", Value())},
                           {"b", plugin("b", "text")},
                           {"c", plugin("c", sharing, {{"Path", 3}})},
                           {"d", plugin("d", Dictionary{{"Multiple", 3}})}};
  EXPECT_OK(add(skipped));
  EXPECT_EQ(pluginCount(), 0u);

  for (const Value& refused : Array{"text", plugin("e", sharing, {{"RBBundleIdentifier", 3}}),
                                    plugin("f", Dictionary{{"Multiple", Dictionary{{"g", Dictionary()}}}})}) {
    const Dictionary plugins{{"bad", refused}, {"good", plugin("good", sharing)}};
    const uint32_t before = pluginCount();
    EXPECT_FAILS(add(plugins), Status::BadRecord) << refused;
    EXPECT_OK(build({{"_QDBundlePlugins", plugins}})) << refused;
    EXPECT_EQ(pluginCount(), before + 2);
  }
}

TEST_F(PluginRegistration, SeveralExtensionsOfOneBundleAreAnnouncedTogether) {
  _QDDatabaseSetIsSeeded(db(), true);
  std::atomic<size_t> announced = 0;
  const DistributedObserver observer(kPluginsRegisteredNotification, Queue::global(),
                                     [&](const auto& notification) { announced = notification.userInfo->size(); });
  const auto entry = [](std::string_view name) {
    return Dictionary{{"HYExtensionAttributes", Dictionary{{"HYExtensionPointName", name}}}};
  };
  const Dictionary multiple{{"share", entry("Sharing")}, {"junk", 1}, {"edit", entry("Editing")}};
  ASSERT_OK(add({{"both", plugin("both", Dictionary{{"Multiple", multiple}})}}));
  EXPECT_EQ(text(named("edit").protocol), "Editing");
  EXPECT_EQ(text(named("share").bundleIdentifier), "both");
  EXPECT_TRUE(eventually([&] { return announced == 2; }));
}

TEST_F(PluginRegistration, APluginOverridesOnlyOneOfItsOwnProtocol) {
  const Dictionary replacing{{"Entitlements", Dictionary{{"com.zorvel.developer.replace-plugin", "original"}}}};
  ASSERT_OK(add({{"original", plugin("original", sharing)}}));
  const PluginUnit original = unitOf("original");

  ASSERT_OK(add({{"other", plugin("other", Dictionary{{"HYExtensionPointName", "Editing"}})}}, {{"other", replacing}}));
  EXPECT_EQ(named("other").flags, PluginFlags());
  EXPECT_EQ(_QDGetPlugin(db(), original)->flags, PluginFlags());

  ASSERT_OK(add({{"better", plugin("better", sharing)}}, {{"better", replacing}}));
  EXPECT_EQ(named("better").flags, PluginFlag::IsOverride);
  EXPECT_EQ(unitOf("original"), unitOf("better"));
  EXPECT_EQ(_QDGetPlugin(db(), original)->flags, PluginFlag::HasOverride);
}

TEST_F(PluginRegistration, APluginOnItsOwnReplacesItsRecordAndJoinsItsApplication) {
  const InstalledBundle app = install(BundleBuilder::application("Notes").plugin(BundleBuilder::plugin("Share", "p")));
  const BuiltBundle& share = app.plugins[0];
  const auto listed = [&] { return copyArrayValues<PluginUnit>(db(), record(app.unit).plugins); };
  const PluginUnit first = unitOf(share.identifier);

  ASSERT_OK(addNode(share));
  EXPECT_FALSE(_QDGetPlugin(db(), first));
  EXPECT_THAT(listed(), ElementsAre(unitOf(share.identifier)));
  EXPECT_TRUE(named(share.identifier).entitlements) << "The installer was not asked.";

  ASSERT_OK(_QDUnregisterPlugin(unitOf(share.identifier)));
  ASSERT_OK(addNode(share));
  EXPECT_THAT(listed(), ElementsAre(unitOf(share.identifier)));

  for (const Value& identifier : {Value(), Value("com.example.unknown")}) {
    putPropertyList(share.path + "/Info.plist",
                    Dictionary{{"RBBundleIdentifier", identifier}, {"HYExtension", sharing}});
    EXPECT_FAILS(addNode(share), Status::BadRecord);
    EXPECT_THAT(listed(), ElementsAre(unitOf(share.identifier)));
  }
  EXPECT_FAILS(_QDUnregisterPlugin({}), Status::BadParameter);
}

TEST_F(PluginRegistration, ADirectoryMatchesByWholeNames) {
  for (const std::string_view path : {"a/App/One.appex", "a/App2/Two.appex", "backup/a/App/Three.appex"}) {
    putDirectory(path);
    ASSERT_OK(add({{path, plugin(path, sharing)}}));
  }
  const auto at = [](std::string_view path, PluginLocation location) {
    return _QDCopyPluginsWithURL(URL::file(scratchPath(path), true), location);
  };
  EXPECT_THAT(at("a/App", PluginLocation::AtOrBelowURL), ElementsAre(unitOf("a/App/One.appex")));
  EXPECT_THAT(at("a/App", PluginLocation::AtURL), ElementsAre());
  EXPECT_THAT(at("a/App2/Two.appex", PluginLocation::AtURL), ElementsAre(unitOf("a/App2/Two.appex")));
}

}  // namespace
}  // namespace quodra::test
