// The workspace's questions and maintenance operations, in clients that may and may not map the database.
#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Type/GXType.h>
#include <quodra/Workspace/DaemonCalls.h>
#include <quodra/Workspace/Documents/QDDocumentProxy.h>
#include <quodra/Workspace/Registration/InstallerItems.h>
#include <tests/Server/Registry.h>
#include <tests/Support/LogCapture.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

RunningDevice sampleDevice() {
  const Array editing{"com.example.editing"};
  return RunningDevice({appWithPlugin("Notes").documentType("Text", {"public.plain-text"}), app("Soon").placeholder(),
                        app("Radio")
                            .set("PVBackgroundModes", Array{"audio"})
                            .plugin(BundleBuilder::plugin("Dial", "com.example.today"))},
                       {app("Mail").set("HYUserActivityTypes", editing).extensionPoint("com.example.today", "Today"),
                        app("Memo").set("HYUserActivityTypes", editing)});
}

void expectLegacyLists() {
  EXPECT_EQ(workspace().allApplications().size(), 5u);
  EXPECT_EQ(workspace().allInstalledApplications().size(), 4u);
  EXPECT_EQ(workspace().unrestrictedApplications().size(), 4u);
  EXPECT_THAT(identifiersOf(workspace().placeholderApplications()), ElementsAre("com.example.soon"));
  EXPECT_THAT(identifiersOf(workspace().applicationsOfType(QDApplicationType::System)),
              UnorderedElementsAre("com.example.mail", "com.example.memo"));
}

TEST(WorkspaceQueries, ListApplicationsToThoseWhoMayKnow) {
  const RunningDevice device = sampleDevice();
  expectLegacyLists();
  EXPECT_TRUE(workspace().applicationIsInstalled("COM.example.notes"));
  EXPECT_FALSE(workspace().applicationIsInstalled("com.example.unknown"));
  EXPECT_THAT(identifiersOf(workspace().applicationsWithPVBackgroundModes()), ElementsAre("com.example.radio"));
  EXPECT_THAT(workspace().directionsApplications(), IsEmpty());
  const auto letter = QDDocumentProxy::documentProxyForName("a.txt", "public.plain-text", std::nullopt);
  EXPECT_THAT(identifiersOf(workspace().applicationsAvailableForOpeningDocument(*letter)),
              ElementsAre("com.example.notes"));

  const std::set<std::string> claimed = must(workspace().getClaimedActivityTypes()).activityTypes;
  EXPECT_TRUE(std::ranges::any_of(claimed, [](const std::string& type) {
    return workspace().applicationsForUserActivityType(type).size() == 2 &&
           workspace().applicationsForUserActivityType(type, 1).size() == 1 &&
           workspace().applicationForUserActivityType(type);
  }));
  EXPECT_EQ(workspace().applicationForUserActivityType("com.example.unclaimed"), nullptr);

  runInChild(sandboxedSystemProgram(), [] {
    expectLegacyLists();
    workspace().enumerateBundlesOfType(QDBundleType::Any, [](const auto&) { ADD_FAILURE(); });
  });
  runInChild(sandboxed(), [] {
    const LogCapture log;
    EXPECT_THAT(workspace().allApplications(), IsEmpty());
    EXPECT_TRUE(log.contains("The registry refused")) << "a refusal that looks like an empty answer";
    EXPECT_FALSE(workspace().applicationIsInstalled("com.example.notes"));
    EXPECT_FAILS(workspace().getClaimedActivityTypes(), Status::NotPermitted);
  });
}

void expectPlugins() {
  using Strings = std::vector<std::string>;
  const std::string share = "com.example.notes.share", dial = "com.example.radio.dial";
  EXPECT_THAT(identifiersOf(workspace().installedPlugins()), UnorderedElementsAre(share, dial));
  EXPECT_EQ(workspace().legacyApplicationProxiesListWithType(QDBundleType::KavletPlugin).size(), 2u);
  EXPECT_THAT(identifiersOf(workspace().pluginsWithIdentifiers(Strings{share})), ElementsAre(share));
  EXPECT_THAT(identifiersOf(workspace().pluginsWithIdentifiers(Strings{share}, Strings{"Today"})),
              UnorderedElementsAre(share, dial));
  const auto onlyDial = [&](std::string_view identifier, const Dictionary&) { return identifier == dial; };
  EXPECT_THAT(identifiersOf(workspace().pluginsMatchingQuery({}, onlyDial)), ElementsAre(dial));
}

TEST(WorkspaceQueries, FindTheSamePluginsInASandbox) {
  const RunningDevice device = sampleDevice();
  expectPlugins();
  runInChild(sandboxed(), [] { expectPlugins(); });
}

TEST(WorkspaceQueries, MapExecutablesForTheEntitled) {
  const UUID first = UUID::random(), second = UUID::random();
  const RunningDevice device({app("Notes").set("MachOUUIDs", Array{first.string(), second.string()}),
                              app("Copy").set("MachOUUIDs", Array{first.string()})});
  EXPECT_FAILS(workspace().bundleIdentifiersForMachOUUIDs({first}), Status::NotPermitted);
  runInChild(
      sandboxed({{kQDCanMapBundleIDsAndUUIDsEntitlement, true}}),
      [](UUID shared, UUID own) {
        using Identifiers = std::set<std::string>;
        EXPECT_EQ(must(workspace().bundleIdentifiersForMachOUUIDs({shared, own, UUID::random()})),
                  (std::map<UUID, Identifiers>{{shared, {"com.example.notes", "com.example.copy"}},
                                               {own, {"com.example.notes"}}}));
        EXPECT_EQ(must(workspace().machOUUIDsForBundleIdentifiers({"com.example.notes"})),
                  (std::map<std::string, std::set<UUID>>{{"com.example.notes", {shared, own}}}));
      },
      first, second);
}

TEST(WorkspaceMaintenance, RebuildsForTheEntitled) {
  const RunningDevice device({app("Notes")});
  app("Late").putInstalled();
  EXPECT_FAILS(workspace()._QDPrivateRebuildApplicationDatabasesForSystemApps(), Status::NotPermitted);
  EXPECT_FALSE(workspace().applicationIsInstalled("com.example.late"));
  runInChild(entitled({{kQDUpdateDatabasesEntitlement, true}}),
             [] { EXPECT_OK(workspace()._QDPrivateRebuildApplicationDatabasesForSystemApps()); });
  EXPECT_TRUE(workspace().applicationIsInstalled("com.example.late"));
  EXPECT_FALSE(workspace()._QDPrivateDatabaseNeedsRebuild());
}

TEST(WorkspaceMaintenance, OffersOnlyARemovedSystemApplicationAgain) {
  const RunningDevice device({app("Notes")}, {app("Mail").urlScheme("mail")});
  for (const auto name : {"Mail", "Gone"}) {
    const BuiltBundle stub = app(name).urlScheme(name).placeholder().putIn("Stubs", itemTypes::kSystemAppPlaceholder);
    must(registerApplicationWithDictionary(stub.item));
  }
  const LogCapture log;
  workspace()._QDFailedToOpenURL(URL::parse("gone://x"));
  EXPECT_FALSE(log.contains("**ERROR**")) << log.text();
  workspace()._QDFailedToOpenURL(URL::parse("mail://x"));
  EXPECT_TRUE(log.contains("com.example.mail does not represent a deleted system app."));
  workspace()._QDFailedToOpenURL(std::nullopt, "com.example.notes");
  EXPECT_TRUE(log.contains("com.example.notes does not represent a deletable system app."));
}

TEST(WorkspaceMaintenance, LendsACleanDatabaseOnlyToTheTestRig) {
  Dictionary facts = must(readDictionaryFile(devicePath(kDeviceFactsPath)));
  facts.set(kInternalBuildFact, true);
  putPropertyList(devicePath(kDeviceFactsPath), facts);
  const RunningDevice device;
  EXPECT_FAILS(workspace().qd_testWithCleanDatabase(), Status::NotInTestRig);

  runInChild({.processName = "fgtest"}, [] {
    const std::shared_ptr<QDDatabase> db = must(workspace().qd_testWithCleanDatabase());
    EXPECT_TRUE(must(workspace().qd_injectGXTypeWithDeclaration({{"GXTypeIdentifier", "com.example.trial"}}, *db)));
    EXPECT_TRUE(GXTypeIsDeclared("com.example.trial"));
    workspace().qd_resetTestingDatabase();
    EXPECT_FALSE(GXTypeIsDeclared("com.example.trial"));
  });
}

}  // namespace
}  // namespace quodra::test
