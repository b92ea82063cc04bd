/*
 * Tests application proxies and the state and sibling bundle proxies around them, using a registry
 * local to the test. One richly filled application is installed, and a single helper checks all of
 * its details on proxies obtained in different ways: live, decoded from an archive, backed by a
 * snapshot or outliving their record. Further tests cover the keys that find a proxy,
 * placeholders, names and restrictions. Proxies load details on demand, so several tests depend on
 * when a value is first read.
 */
#include <thread>

#include <quodra/Base/Defaults.h>
#include <quodra/Base/Status.h>
#include <quodra/Database/Bundles/Unregistration.h>
#include <quodra/Database/Restrictions.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Workspace/PlugIns/QDKavletProxy.h>
#include <quodra/Workspace/Proxies/QDApplicationProxy.h>
#include <quodra/Workspace/Proxies/QDVPNPluginProxy.h>
#include <quodra/Workspace/ValidationToken.h>
#include <tests/Support/LocalRegistry.h>
#include <tests/Support/RoundTrip.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

using testing::ElementsAre;
using testing::Pair;
using App = QDApplicationProxy;
using ApplicationProxy = LocalRegistry;

// Some values are there to be filtered out when read: the 7 among the background modes, the 1 in
// the entitlement's array, and two of the three environment variables. The data and group folders
// are created on disk, and expectNotes() looks for those same paths.
BundleBuilder notes() {
  return BundleBuilder::application("Notes")
      .version("2.1")
      .displayName("My Notes")
      .localizedName("de", "Notizen")
      .set("RBBundleDisplayName#Car", "Road Notes")
      .set("PVBackgroundModes", Array{"audio", 7, "fetch"})
      .set("PVVPNPlugin", "com.example.tunnel")
      .set("PVFileSharingEnabled", true)
      .set("PVDeviceFamily", Array{4})
      .set("PVPrerenderedIcon", true)
      .set("RBBundleIconFiles", Array{"Icon"})
      .entitlement("com.example.right", Array{"a", 1})
      .storeMetadata({{"itemId", 42}, {"itemName", "Notes for All"}, {"artistName", "Example Ltd"}})
      .installerValue("StaticDiskUsage", 1000)
      .installerValue(itemKeys::kIsContainerized, true)
      .installerValue(itemKeys::kDataContainer, putDirectory("data"))
      .installerValue(itemKeys::kGroupContainers, Dictionary{{"group.notes", putDirectory("group")}})
      .installerValue("EnvironmentVariables", Dictionary{{"PATH", "/bin"}, {"VORL_INSERT", "x"}, {"COUNT", 1}})
      .installerValue("ComplicationPrincipalClass", "Face")
      .installerValue("SupportedComplicationFamilies", Array{"round"});
}

// Expects exactly what notes() sets, so a change in one needs the same change in the other. The
// path is passed in because the place of installation is known only afterwards.
void expectNotes(const App& app, const std::string& path) {
  EXPECT_EQ(app.bundleIdentifier(), "com.example.notes");
  EXPECT_EQ(app.applicationType(), QDUserApplicationType);
  EXPECT_EQ(app.bundleVersion(), "2.1");
  EXPECT_TRUE(app.foundBackingBundle() && app.isInstalled() && !app.isPlaceholder());
  EXPECT_EQ(app.bundleURL(), URL::file(path, true));
  // The container is the folder that holds the bundle, not the data container checked next.
  EXPECT_EQ(app.bundleContainerURL(), URL::file(path, true).deletingLastPathComponent());
  EXPECT_EQ(app.containerURL().path(), fixturePath("data"));
  EXPECT_EQ(app.canonicalExecutablePath(), path + "/Notes");
  EXPECT_THAT(app.groupContainerURLs(), ElementsAre(Pair("group.notes", URL::file(fixturePath("group"), true))));
  // COUNT is no string and VORL_INSERT is left out although it is one, so PATH alone remains.
  EXPECT_THAT(app.environmentVariables(), ElementsAre(Pair("PATH", "/bin")));
  EXPECT_EQ(app.entitlementValueForKey("com.example.right", Value::Kind::Array, Value::Kind::String), Array{"a"});
  EXPECT_THAT(app.PVBackgroundModes(), ElementsAre("audio", "fetch"));
  EXPECT_THAT(app.VPNPlugins(), ElementsAre("com.example.tunnel"));
  EXPECT_THAT(app.deviceFamily(), ElementsAre(4));
  EXPECT_TRUE(app.fileSharingEnabled() && app.iconIsPrerendered() && app.iconsDictionary());
  EXPECT_EQ(app.itemID(), 42u);
  EXPECT_EQ(app.itemName(), "Notes for All");
  EXPECT_EQ(app.vendorName(), "Example Ltd");
  EXPECT_TRUE(app.isMarketryVendable());
  EXPECT_EQ(app.staticDiskUsage(), 1000u);
}

TEST_F(ApplicationProxy, DescribesItsRecordEvenAfterThatHasGone) {
  const InstalledBundle installed = install(notes());
  const auto app = App::applicationProxyForIdentifier("com.example.notes");
  // Nothing else is asked of this proxy until its record is gone, so the later checks show that it
  // does not need the record to answer.
  EXPECT_EQ(app->getBundleMetadata().value()["itemId"], 42);
  // By now lists share the store's bytes, unless the proxy sees to it.
  std::shared_ptr<App> late;
  for (int i = 0; i < 300; ++i) late = App::applicationProxyForIdentifier("com.example.notes");

  QDContext context = openContext();
  ASSERT_OK(_QDUnregisterBundle(&context, installed.unit));
  // Another installation writes to the store after the record was removed, so a proxy still
  // reading from there could meet different bytes.
  install(BundleBuilder::application("Other"));
  expectNotes(*app, installed.path);
  expectNotes(*late, installed.path);

  // A unit whose record has gone backs nothing, whatever the identifier says.
  const App stale(&context, installed.unit, "com.example.notes");
  // The identifier given to the constructor is not enough: with the unit gone, none of these
  // answers may have a value. The same must hold after coding.
  EXPECT_FALSE(stale.foundBackingBundle() || stale.bundleURL() || stale.bundleType() || stale.appState().isValid());
  EXPECT_FALSE(
      must(roundTrip(std::make_shared<App>(&context, installed.unit, "com.example.notes")))->foundBackingBundle());
}

TEST_F(ApplicationProxy, SurvivesCodingButForItsComplication) {
  const InstalledBundle installed = install(notes());
  const auto app = App::applicationProxyForIdentifier("com.example.notes");
  app->setUserInitiatedUninstall(true);
  // The proxy is coded as its base type and cast back, which shows that the archive restores the
  // concrete class.
  const auto copy = std::dynamic_pointer_cast<App>(must(roundTripAs<SharedQueryResult>(app)));
  ASSERT_TRUE(copy);
  expectNotes(*copy, installed.path);
  EXPECT_TRUE(copy->isEqual(*app) && copy->hash() == app->hash() && copy->userInitiatedUninstall());
  EXPECT_EQ(copy->registeredDate(), app->registeredDate());
  EXPECT_TRUE(app->hasComplication());
  // The complication is the one detail that coding is expected to lose.
  EXPECT_FALSE(copy->hasComplication());
  // An archive of an application must not decode as a proxy of another class.
  EXPECT_FAILS(roundTripAs<std::shared_ptr<QDVPNPluginProxy>>(app), PlatformError::CoderCorrupt);
}

// The daemon writes a proxy's disk usage without making it, as the disk usage itself would be written.
TEST_F(ApplicationProxy, WritesItsDiskUsageAsTheDiskUsageWould) {
  // Notes has a recorded disk usage and a data container, while Bare sets neither, so both a
  // filled and a bare record are written.
  const InstalledBundle installed[] = {install(notes()), install(BundleBuilder::application("Bare"))};
  QDContext context = openContext();
  for (const InstalledBundle& bundle : installed) {
    const std::string identifier = *App::applicationProxyWithBundleUnitID(bundle.unit, context)->bundleIdentifier();
    // The setting belongs to a shared instance, so it is switched back as soon as the proxy is
    // built and the rest of the loop runs without it.
    _QDDefaults::sharedInstance().setServer(true);
    const auto app = std::make_shared<App>(&context, bundle.unit, identifier);
    _QDDefaults::sharedInstance().setServer(false);
    ASSERT_TRUE(app->_validationToken()) << identifier;
    // This must come before diskUsage() is called, because that call makes the object whose
    // absence is being tested. The second archive, written with the object present, has to match
    // byte for byte.
    const Bytes unmade = must(encodeArchive(app)).bytes;
    (void)app->diskUsage();
    EXPECT_EQ(must(encodeArchive(app)).bytes, unmade) << identifier;
    const auto copy = must(decodeArchive<std::shared_ptr<App>>(unmade));
    EXPECT_EQ(copy->staticDiskUsage(), app->staticDiskUsage()) << identifier;
  }
}

TEST_F(ApplicationProxy, ThreadsShareOneThatReadsItsSnapshotOnDemand) {
  const InstalledBundle installed = install(notes());
  // The optional lets the test destroy the snapshot's context at a chosen moment. The proxy is
  // made from it first and must then keep for itself whatever it still needs to read.
  std::optional<QDContext> snapshot(must(_QDDatabaseCreateCopy(db())));
  _QDDefaults::sharedInstance().setHasServer(true);
  const auto app = App::applicationProxyWithBundleUnitID(installed.unit, *snapshot);
  snapshot.reset();

  // Four threads encode the proxy while four others read it directly, so its first reads on demand
  // happen at the same time. The vector is declared after the proxy and therefore joins the
  // threads before the proxy is released.
  std::vector<std::jthread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { expectNotes(*must(roundTrip(app)), installed.path); });
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { expectNotes(*app, installed.path); });
}

TEST_F(ApplicationProxy, IsFoundByEachOfItsKeys) {
  const InstalledBundle installed = install(notes().set("BZCompanionAppBundleIdentifier", "com.example.phone"));
  const auto app = App::applicationProxyForIdentifier("com.example.notes");
  // The link points to the folder around the bundle, so the URL built from it names the same
  // application by another path.
  const std::string link = putLink("link", std::string(app->bundleContainerURL()->path()));
  for (const auto& found : {App::applicationProxyForItemID(42), App::applicationProxyForBundleURL(installed.url()),
                            App::applicationProxyForBundleURL(URL::file(link + "/Notes.app")),
                            App::applicationProxyForCompanionIdentifier("com.example.phone")}) {
    EXPECT_TRUE(found && found->isEqual(*app));
  }
  EXPECT_FALSE(App::applicationProxyForItemID(43));
  // The companion lookup does not accept the application's own identifier; only com.example.phone
  // finds it.
  EXPECT_FALSE(App::applicationProxyForCompanionIdentifier("com.example.notes"));
  EXPECT_FALSE(App::applicationProxyForSystemPlaceholder("com.example.notes"));

  // Identifiers respect case, so this one is unknown. A lookup by identifier still returns a
  // proxy, though without a valid state, while a lookup by item ID or companion returns null.
  const auto missing = App::applicationProxyForIdentifier("com.example.NOTES");
  EXPECT_FALSE(missing->appState().isValid() || missing->foundBackingBundle() || missing->bundleURL());
  // Two proxies without a bundle are not equal even when their identifiers are.
  EXPECT_FALSE(missing->isEqual(*App::applicationProxyForIdentifier("com.example.NOTES")));
  // Without a record there is no data container, and a general device folder is given instead.
  EXPECT_EQ(missing->containerURL(), URL::file(devicePath("/var/device/")));
  EXPECT_EQ(must(roundTrip(missing))->bundleIdentifier(), "com.example.NOTES");
}

TEST_F(ApplicationProxy, APlaceholderStandsInUntilTheApplicationIsThere) {
  install(BundleBuilder::application("Notes").placeholder().installerValue(itemKeys::kInstallType, 2));
  const auto placeholder = App::applicationProxyForIdentifier("com.example.notes");
  EXPECT_TRUE(placeholder->isPlaceholder());
  EXPECT_EQ(placeholder->installType(), 2u);
  // Passing false refuses placeholders, so the result is as if nothing were installed.
  EXPECT_FALSE(App::applicationProxyForIdentifier("com.example.notes", false)->appState().isValid());

  install(BundleBuilder::application("Notes").installerValue(itemKeys::kInstallType, 2));
  const auto app = App::applicationProxyForIdentifier("com.example.notes");
  EXPECT_TRUE(app->isInstalled());
  // Both bundles were given install type 2, but it is reported for the placeholder only; the
  // installed application answers 0.
  EXPECT_EQ(app->installType(), 0u);
  // The application gets an identity of its own and does not take over the placeholder's.
  EXPECT_NE(app->uniqueIdentifier(), placeholder->uniqueIdentifier());
}

TEST_F(ApplicationProxy, ABundleProxyIsOfTheClassThatSuitsTheBundle) {
  // Host declares the extension point that the Share plug-in serves, and is installed before it.
  install(BundleBuilder::application("Host").extensionPoint("com.example.sharing", "Sharing"), itemTypes::kSystem);
  const InstalledBundle app =
      install(BundleBuilder::application("Notes").plugin(BundleBuilder::plugin("Share", "com.example.sharing")));
  install(BundleBuilder("Tunnel.vpnplugin").identifier("com.example.tunnel").version("1.0"), itemTypes::kVPNPlugin);

  // Names the class of the object itself, not of the pointer, and gives "none" for a null proxy.
  const auto classOf = [](const auto& proxy) { return proxy ? proxy->codableClass().name : "none"; };
  EXPECT_EQ(classOf(QDBundleProxy::bundleProxyForIdentifier("com.example.notes")), "QDApplicationProxy");
  EXPECT_EQ(classOf(QDBundleProxy::bundleProxyForIdentifier("com.example.notes.share")), "QDKavletProxy");
  EXPECT_EQ(classOf(QDBundleProxy::bundleProxyForIdentifier("com.example.tunnel")), "QDVPNPluginProxy");
  EXPECT_EQ(classOf(QDBundleProxy::bundleProxyForIdentifier("com.example.none")), "none");
  EXPECT_EQ(classOf(QDBundleProxy::bundleProxyForURL(app.plugins.at(0).url())), "QDKavletProxy");
  // The folder exists on disk but was never registered, so there is no proxy for it.
  EXPECT_EQ(classOf(QDBundleProxy::bundleProxyForURL(URL::file(putDirectory("Stray.app")))), "none");

  const auto host = App::applicationProxyForIdentifier("com.example.notes");
  ASSERT_EQ(host->kavletPlugins().size(), 1u);
  EXPECT_EQ(host->kavletPlugins()[0]->localizedName(), "Share");
  // The plug-ins must still be reachable from a decoded proxy, and equal to those of the original.
  EXPECT_TRUE(must(roundTrip(host))->kavletPlugins().at(0)->isEqual(*host->kavletPlugins()[0]));
}

TEST_F(ApplicationProxy, Names) {
  install(notes());
  // Without RBBundleName, the name still has to come out as "Bare".
  install(BundleBuilder::application("Bare").set("RBBundleName", {}));
  // The part after the dot belongs to the name and must not be cut off like a file extension.
  install(BundleBuilder::application("Dotted").displayName("Mr.Notes"));
  const auto app = App::applicationProxyForIdentifier("com.example.notes");
  // The short name is the bundle name, not the display name "My Notes".
  EXPECT_EQ(app->localizedShortName(), "Notes");
  EXPECT_EQ(app->localizedNameWithPreferredLocalizations(App::Strings{"de"}, false), "Notizen");
  // The context selects the key with the matching suffix, here RBBundleDisplayName#Car. A context
  // without such a key gives no name and does not fall back to the ordinary one.
  EXPECT_EQ(app->localizedNameForContext("Car"), "Road Notes");
  EXPECT_EQ(app->localizedNameForContext("Boat"), std::nullopt);
  EXPECT_EQ(app->localizedValuesForKeys({"RBBundleName"})->stringForKey("RBBundleName"), "Notes");
  EXPECT_EQ(App::applicationProxyForIdentifier("com.example.bare")->localizedName(), "Bare");
  EXPECT_EQ(App::applicationProxyForIdentifier("com.example.dotted")->localizedName(), "Mr.Notes");
  EXPECT_EQ(App::applicationProxyForIdentifier("com.example.none")->localizedName(), std::nullopt);
}

TEST(ApplicationState, IsRestrictedByItsDownloadItsRatingOrItsIdentifier) {
  struct AllowList final : Restrictions {
    bool isRatingAllowed(uint64_t rank) override { return rank <= 300; }
    bool isApplicationRestricted(std::string_view identifier, BundleFlags flags) override {
      return identifier != "allowed" && !flags.has(BundleFlag::AlwaysAvailable);
    }
    bool isAppExtensionRestricted(std::string_view) override { return false; }
  };
  // Static, so that the object outlives this test, since it is installed as the shared
  // restrictions by reference.
  static AllowList restrictions;
  Restrictions::setShared(restrictions);

  using enum ApplicationStateFlag;
  const struct {
    _QDApplicationState state;
    bool restricted;
  } cases[] = {
      {{"allowed", Valid | Installed, 300}, false},
      {{"allowed", Valid | Installed, 301}, true},
      {{"allowed", Valid | Placeholder | RestrictedPlaceholder, 0}, true},
      {{"other", Valid | Installed, 0}, true},
      {{"other", Valid | Installed | AlwaysAvailable, 0}, false},
  };
  // Each state is coded first, so its flags and rank must survive for the answer to be right. Rank
  // 300 passes and 301 does not; a restricted placeholder is refused despite its allowed
  // identifier and rank 0; AlwaysAvailable exempts "other" from the identifier rule.
  for (const auto& [state, restricted] : cases) EXPECT_EQ(must(roundTrip(state)).isRestricted(), restricted) << state;
  // A default state lacks a value that decoding requires, so it fails and does not come back
  // empty.
  EXPECT_FAILS(roundTrip(_QDApplicationState()), PlatformError::CoderValueNotFound);
}

}  // namespace
}  // namespace quodra::test
