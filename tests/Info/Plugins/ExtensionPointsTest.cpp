#include <quodra/Base/Defaults.h>
#include <quodra/Database/Plugins/ExtensionPointData.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Info/Plugins/ExtensionPoints.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <tests/Info/Records/RecordFixture.h>
#include <tests/Support/LogCapture.h>

namespace quodra::test {
namespace {

// Only the daemon keeps extension points, so this process plays it.
class ExtensionPoints : public RecordFixture {
 protected:
  ExtensionPoints() {
    _QDDefaults::sharedInstance().setServer(true);
    must(prepareDeviceRoot());
  }

  static Dictionary definition(std::string_view name, std::string_view version) {
    const Dictionary attributes{{"HYExtensionPointName", name}, {"HYExtensionPointVersion", version}};
    return {{"HYExtension", Dictionary{{"HYExtensionAttributes", attributes}}}};
  }
  static Result<> add(std::string_view name, std::string_view version) {
    return _QDRegisterExtensionPoint(nullptr, {}, "com.example.point", definition(name, version));
  }
  // Empty when there is no such point.
  static std::string currentName() {
    const Result<ExtensionPointUnit> unit = _QDExtensionPointFindWithIdentifier(db(), "com.example.point");
    return unit ? text(_QDGetExtensionPointData(db(), *unit)->name) : "";
  }
};

TEST_F(ExtensionPoints, TheHighestVersionStaysAndGoesOnlyByItsOwnVersion) {
  asDatabaseWriter([] {
    const auto before = footprint();
    ASSERT_OK(add("First", "1.0"));
    ASSERT_OK(add("Second", "2.0"));
    ASSERT_OK(add("Older", "1.5"));
    EXPECT_OK(_QDUnregisterExtensionPoint(nullptr, "com.example.point", "1.0"));
    EXPECT_EQ(currentName(), "Second");
    EXPECT_OK(_QDUnregisterExtensionPoint(nullptr, "com.example.point", "2"));
    EXPECT_FAILS(_QDUnregisterExtensionPoint(nullptr, "com.example.point", std::nullopt), Status::NoRecord);
    EXPECT_EQ(footprint(), before);
  });
}

TEST_F(ExtensionPoints, PluginsFollowThePointsName) {
  asDatabaseWriter([] {
    const auto before = footprint();
    const Dictionary plugin{{"RBBundleIdentifier", "com.example.plugin"},
                            {"Path", scratchPath("Plugin.appex")},
                            {"HYExtension", Dictionary{{"HYExtensionPointIdentifier", "com.example.point"}}}};
    const Dictionary host{{"_QDBundlePlugins", Dictionary{{"com.example.plugin", plugin}}}};
    const BundleUnit early = must(build(host));
    {
      // The plug-in came first, so the point's name is already a string of the store; that is no fault.
      const LogCapture log;
      ASSERT_OK(add("Sharing", "1.0"));
      EXPECT_FALSE(log.contains("in the binding map")) << log.text();
    }
    const BundleUnit late = must(build(host));
    EXPECT_EQ(boundCount(QDBindingMapID::PluginProtocol, "Sharing"), 2u);

    ASSERT_OK(add("Sending", "1.0"));
    EXPECT_EQ(boundCount(QDBindingMapID::PluginProtocol, "Sharing"), 0u);
    EXPECT_EQ(boundCount(QDBindingMapID::PluginProtocol, "Sending"), 2u);

    for (const BundleUnit unit : {early, late}) _QDBundleRemove(db(), unit, Notify::No);
    ASSERT_OK(_QDUnregisterExtensionPoint(nullptr, "com.example.point", std::nullopt));
    EXPECT_EQ(footprint(), before);
  });
}

TEST_F(ExtensionPoints, ABundleNeedsTheEntitlementAndTakesItsPointsWithIt) {
  asDatabaseWriter([] {
    const Dictionary info{{"HYExtensionSDK", Dictionary{{"junk", 1}, {"com.example.point", definition("Own", "1")}}}};
    must(build(info));
    EXPECT_EQ(currentName(), "");
    const Dictionary entitlements{{"com.zorvel.private.tarrow.definesExtensionPoint", true}};
    const BundleUnit unit = must(build(info, {{"Entitlements", entitlements}}));
    EXPECT_EQ(currentName(), "Own");
    _QDBundleRemove(db(), unit, Notify::No);
    EXPECT_EQ(currentName(), "");
  });
}

}  // namespace
}  // namespace quodra::test
