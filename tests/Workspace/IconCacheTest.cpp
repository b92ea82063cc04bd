#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Icons/IconCacheProtocol.h>
#include <quodra/Platform/Messages/Connection.h>
#include <quodra/Platform/Values/UUID.h>
#include <quodra/Workspace/Icons/QDIconCacheClient.h>
#include <quodra/Workspace/Proxies/QDApplicationProxy.h>
#include <tests/Support/ChildProcess.h>
#include <tests/Support/Daemon.h>
#include <tests/Support/RunningDevice.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

_QDIconCacheClient& client() { return _QDIconCacheClient::sharedInstance(); }

Dictionary iconsNamed(std::string_view primary) {
  return {{"RBBundlePrimaryIcon", Dictionary{{"RBBundleIconFiles", Array{"Missing", primary}}}},
          {"RBBundleAlternateIcons", Dictionary{{"Night", "Dark.png"}}}};
}

std::optional<std::string> iconOf(const std::string& bundle, std::string_view file = "Icon",
                                  std::string_view key = "RBBundlePrimaryIcon") {
  const std::optional<Data> icon =
      client().iconBitmapData({.resourceDirectoryURL = URL::file(fixturePath(bundle), true),
                               .bundleIdentifier = bundle,
                               .iconsDictionary = iconsNamed(file),
                               .cacheKey = std::string(key)});
  return icon ? std::optional(std::string(asText(*icon))) : std::nullopt;
}

TEST(IconCache, FileNamesShareTheBundlesPrefixAndTellOnlyTwoOptionsApart) {
  // The MD5 digest of "abc" is 900150983cd24fb0d6963f7d28e17f72.
  EXPECT_EQ(_QDIconCache::UUIDStringForString("abc"), "90015098-3CD2-3FB0-9696-3F7D28E17F72");
  EXPECT_EQ(_QDIconCache::UUIDStringForString(""), UUID().string());

  const _QDIconCache cache(std::nullopt, "salt");
  const auto name = [&](unsigned options) { return cache.bundleCacheKeyForBundleIdentifier("app", "key", 5, options); };
  EXPECT_EQ(name(0x23),
            _QDIconCache::UUIDStringForString("app-salt") + "-" + _QDIconCache::UUIDStringForString("key[5][32]"));
  EXPECT_NE(name(0x20), name(0x40));
  EXPECT_EQ(_QDIconCache().bundleCacheKeyPrefixForBundleIdentifier("app"),
            _QDIconCache::UUIDStringForString("app-(null)"));
}

TEST(IconCache, AMissPrefersTheGeneratorsFileToWhatItReturns) {
  const _QDIconCache cache(URL::file(putDirectory("cache"), true));
  const std::optional<Data> blob = Data::copy(asBytes("blob"));
  const auto written = cache.iconDataForKey("a", [&] { return putFile("cache/a", "file"), blob; });
  EXPECT_EQ(asText(written.value()), "file");
  EXPECT_EQ(cache.iconDataForKey("b", [&] { return blob; }), blob);
}

TEST(IconCache, IconsStayUntilTheirBundleIsClearedOrTheSystemChanges) {
  Daemon platformd("platformd");
  const auto draw = [](std::string_view picture) {
    for (const char* file : {"A/Icon.png", "B/Icon.png"}) putFile(file, picture);
  };
  draw("first");
  putFile("A/Dark.png", "dark");
  EXPECT_EQ(iconOf("A"), "first");
  EXPECT_EQ(iconOf("A", "Icon", "Night"), "dark");
  EXPECT_EQ(iconOf("B"), "first");

  draw("second");
  platformd.kill();
  EXPECT_EQ(iconOf("A"), "first");
  platformd.start();
  client().invalidateCacheEntriesForBundleIdentifier("A");
  EXPECT_EQ(iconOf("A"), "second");
  EXPECT_EQ(iconOf("B"), "first");
  client().invalidateCacheEntriesForBundleIdentifier(std::nullopt);
  EXPECT_EQ(iconOf("B"), "second");

  draw("third");
  platformd.stop();
  putPropertyList(devicePath(kDeviceFactsPath), {{kBuildVersionFact, "Q5000"}});
  platformd.start();
  EXPECT_TRUE(eventually([] { return iconOf("A") == "third"; }));
}

TEST(IconCache, RegisteringAnApplicationAgainDropsItsOldIcon) {
  const RunningDevice device;
  for (const std::string_view picture : {"first", "second"}) {
    RunningDevice::install(
        BundleBuilder::application("Notes").set("RBBundleIcons", iconsNamed("Icon")).file("Icon.png", picture));
    const auto notes = QDApplicationProxy::applicationProxyForIdentifier("com.example.notes");
    EXPECT_EQ(asText(notes->iconDataForVariant(0).value()), picture);
  }
}

TEST(IconCache, AClientWithoutTheSaltStillSeesUpdates) {
  putFile("A/Icon.png", "first");
  EXPECT_EQ(iconOf("A"), std::nullopt);

  const Daemon platformd("platformd");
  EXPECT_EQ(iconOf("A"), "first");
  EXPECT_EQ(client().cacheKeySalt(), std::nullopt);
  putFile("A/Icon.png", "second");
  client().invalidateCacheEntriesForBundleIdentifier("A");
  EXPECT_EQ(iconOf("A"), "second");
}

TEST(IconCache, TheServiceLendsNobodyItsRights) {
  const Daemon platformd("platformd");
  const std::string secret = putFile("Secret", "secret");
  putLink("A/Link.png", secret);
  putFile("A/Icon.png", "icon");
  for (const char* way : {"../Secret", "Link"}) EXPECT_EQ(iconOf("A", way), std::nullopt) << way;

  const std::string folder = fixturePath("A");
  runInChild(
      sandboxed(), [](std::string bundle) { EXPECT_EQ(iconOf(bundle), std::nullopt); }, folder);
  EXPECT_EQ(iconOf(folder), "icon");

  EXPECT_FAILS(client().connection()->call(iconCache::getIconBitmapData, URL::file(folder), {}, {}, "A",
                                           iconsNamed("Icon"), {}, "../IconCacheState.plist", 0, 0),
               Errno::InvalidArgument);
}

TEST(IconCache, AnAlternateNameLastsAsLongAsTheBundleHasThatIcon) {
  const Dictionary icons = iconsNamed("Icon");
  EXPECT_FAILS(client().setAlternateIconName("Night", "app", icons), PlatformError::ConnectionInvalidated);

  Daemon platformd("platformd");
  EXPECT_FAILS(client().setAlternateIconName("Noon", "app", icons), PlatformError::FileNotFound);
  must(client().setAlternateIconName("Night", "app", icons));
  platformd.stop();
  platformd.start();
  ASSERT_TRUE(eventually([] { return client().getAlternateIconNameForIdentifier("app") == "Night"; }));

  client().invalidateCacheEntriesForBundleIdentifier("app", true, icons);
  client().invalidateCacheEntriesForBundleIdentifier("app", false, Dictionary());
  EXPECT_EQ(client().getAlternateIconNameForIdentifier("app"), "Night");
  client().invalidateCacheEntriesForBundleIdentifier("app", true, Dictionary());
  EXPECT_EQ(client().getAlternateIconNameForIdentifier("app"), std::nullopt);
}

}  // namespace
}  // namespace quodra::test
