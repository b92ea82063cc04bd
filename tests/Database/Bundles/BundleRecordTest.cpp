/*
 * Takes bundle, plugin and container records through their life in a store: they are built by the
 * fixture's helpers, added, queried and removed. Most tests add a record first, because the later
 * calls take the unit that the add returned, and then check the answer as well as the state left
 * behind, such as unit counts, flags, the sequence number or the sandbox container map. One test
 * needs no store and talks to a child process that plays the daemon. The tests on names set texts
 * in property lists on disk against texts held in the record, so the files have to be written
 * before a name is asked for.
 */
#include <quodra/Database/Bindings/ActivityTypes.h>
#include <quodra/Database/Bundles/Architectures.h>
#include <quodra/Database/Bundles/BundleNames.h>
#include <quodra/Database/Bundles/BundleNode.h>
#include <quodra/Database/Bundles/ContainerMap.h>
#include <quodra/Database/Bundles/Unregistration.h>
#include <quodra/Database/Header.h>
#include <quodra/Database/Messages.h>
#include <quodra/Database/Plugins/ExtensionPointData.h>
#include <quodra/Database/PropertyLists/QDPlist.h>
#include <quodra/Database/SchemaCache.h>
#include <quodra/Database/Session/ServerStatus.h>
#include <quodra/Database/Types/TypeRecord.h>
#include <quodra/Platform/Files/FileTree.h>
#include <quodra/Platform/Messages/Interface.h>
#include <quodra/Platform/Messages/Listener.h>
#include <quodra/Platform/Process/SandboxContainers.h>
#include <tests/Database/Bundles/BundleFixture.h>
#include <tests/Support/ChildProcess.h>

namespace quodra::test {
namespace {

using testing::ElementsAre;

class BundleRecords : public BundleFixture {
 protected:
  // Returns the unit counts of eight tables in a fixed order, so that two results can be compared
  // as whole vectors. A table that is not listed here is not covered by the removal test.
  std::vector<uint32_t> unitCounts() {
    const QDSchema& schema = db.schema();
    std::vector<uint32_t> counts;
    for (const TableID table :
         {schema.strings.dataTable, schema.arrays.headerTable, schema.bundleTable, schema.typeTable, schema.aliasTable,
          schema.pluginTable, schema.extensionPointTable, schema.propertyListTable}) {
      counts.push_back(TWStoreGetUnitCount(db.store(), table));
    }
    return counts;
  }
};

TEST_F(BundleRecords, RemovalLeavesNothingBehind) {
  using B = QDBundleData;
  using P = QDPluginData;
  // Taken before any text, alias or property list is made, because those are units too and must be
  // gone at the end along with the records that hold them.
  const std::vector<uint32_t> before = unitCounts();
  int serial = 0;
  // Gives a new text at each call, "Some Text 1", then "Some Text 2", so that no two fields lean
  // on the same string and one that the removal forgot shows up in the counts.
  const auto text = [&] { return format("Some Text %d", ++serial); };

  P extension = plugin("Full.app/PlugIns/P.appex", "com.example.full.p", "UUID-1");
  for (const auto field : {&P::effectiveIdentifier, &P::name, &P::displayName, &P::codeInfoIdentifier,
                           &P::signerOrganization, &P::extensionPointIdentifier, &P::executableName}) {
    extension.*field = string(text());
  }
  for (const auto field : {&P::entitlements, &P::groupContainers, &P::dictionary})
    extension.*field = _QDPlistAdd(db, {{"k", 1}});
  extension.machOUUIDs = strings({text()});
  extension.dataContainerAlias = aliasTo("Data");

  B bundle = application("Full.app", "com.example.Full");
  for (const auto field : {&B::teamID,
                           &B::name,
                           &B::displayName,
                           &B::companionAppID,
                           &B::briselVersion,
                           &B::complicationPrincipalClass,
                           &B::bundleVersion,
                           &B::shortVersionString,
                           &B::signerIdentity,
                           &B::codeInfoIdentifier,
                           &B::signerOrganization,
                           &B::appType,
                           &B::vendorName,
                           &B::itemName,
                           &B::ratingLabel,
                           &B::genre,
                           &B::sourceAppIdentifier,
                           &B::appVariant,
                           &B::primaryIconName,
                           &B::execPath,
                           &B::libraryPath}) {
    bundle.*field = string(text());
  }
  for (const auto field : {&B::counterpartIdentifiers, &B::supportedComplicationFamilies, &B::iconFileNames,
                           &B::libraryItems, &B::activityTypes, &B::schemesWhitelist}) {
    bundle.*field = strings({text(), text()});
  }
  for (const auto field : {&B::iconsDict, &B::plistRarities, &B::commonPlistEntries, &B::entitlements,
                           &B::groupContainers, &B::sandboxEnvironmentVariables}) {
    bundle.*field = _QDPlistAdd(db, {{"k", 1}});
  }
  // Taken by reference, because the elements that the bundle itself holds are to be filled. The
  // plugin above keeps its UUIDs in one array unit instead.
  for (StringRef& uuid : bundle.machOUUIDs) uuid = string(text());
  bundle.appContainerAlias = aliasTo("Container");
  bundle.dataContainerAlias = aliasTo("Data");
  bundle.deviceFamilies = array<uint32_t>({1, 2});
  // The plugin has to be added first, since the array holds its unit. Nothing else in this test
  // removes the plugin, the type or the extension point, so the counts match only if removing the
  // bundle takes them along.
  bundle.plugins = array<PluginUnit>({add(extension)});
  bundle.types = array<TypeUnit>(
      {must(_GXTypeAddWithDeclarationDictionary(db, Dictionary{{"GXTypeIdentifier", "com.example.kind"}}, {}, {}))});
  bundle.extensionPoints = array<ExtensionPointUnit>({must(_QDExtensionPointAdd(
      db, {.identifier = string(text()), .name = string(text()), .sdkDictionary = _QDPlistAdd(db, {{"k", 1}})}))});
  const BundleUnit unit = add(bundle);
  // Needs the unit and so follows the add. Whatever it stores for the activity types has to go
  // with the bundle as well.
  ASSERT_OK(_QDBundleActivateBindingsForUserActivityTypes(db, unit, bundle));

  // Clears the mark that the steps above may have left, so that the last check can be met only by
  // the removal, which has to set it even under Notify::No.
  _QDDatabaseSetApplicationsChanged(db, false);
  _QDBundleRemove(db, unit, Notify::No);
  EXPECT_EQ(unitCounts(), before);
  EXPECT_TRUE(_QDDatabaseGetApplicationsChanged(db));
}

TEST_F(BundleRecords, APlaceholderTakesTheMarkOffItsApplicationOnly) {
  // This record and the watch application both start with the flag, and the watch application
  // names com.example.a as its companion. The end of the test can thus tell a match on the
  // bundle's own identifier from one on the companion's.
  const BundleUnit installed = add(application("A.app", "com.example.a", 1, BundleFlag::HasParallelPlaceholder));
  QDBundleData watch = application("W.app", "com.example.watch", 9, BundleFlag::HasParallelPlaceholder);
  watch.companionAppID = string("com.example.a");
  const BundleUnit companion = add(watch);
  EXPECT_TRUE(_QDBundleIsNewestAvailableWithBundleID(context, installed, _QDMakeVersionNumber(1, 0, 0)));

  // Added with 2 where the installed record has 1, and under the same identifier, so the question
  // that was just answered with true now gets false, although the newcomer is a placeholder.
  const BundleUnit placeholder = add(application("A.placeholder", "com.example.a", 2, BundleFlag::Placeholder));
  EXPECT_FALSE(_QDBundleIsNewestAvailableWithBundleID(context, installed, _QDMakeVersionNumber(1, 0, 0)));
  // The record's placeholder flag and the Force option each show up as an entry of their own in
  // userInfo.
  EXPECT_EQ(_QDBundleGetRegistrationNotification(db, placeholder, RegistrationOption::Force, "n")->userInfo,
            (Dictionary{{"bundleIDs", Array{"com.example.a"}}, {"isPlaceholder", true}, {"isForcedUpdate", true}}));

  // Removing the placeholder clears the flag on the installed record that shares its identifier.
  // The watch application keeps its flag, since naming that identifier as a companion is not
  // enough.
  _QDBundleRemove(db, placeholder, Notify::Yes);
  EXPECT_FALSE(_QDBundleGet(db, installed)->_bundleFlags.has(BundleFlag::HasParallelPlaceholder));
  EXPECT_TRUE(_QDBundleGet(db, companion)->_bundleFlags.has(BundleFlag::HasParallelPlaceholder));
}

TEST_F(BundleRecords, UnregisteringAdvancesTheSequenceNumberOnlyWhenItRemoves) {
  const BundleUnit unit = add(application("A.app", "com.example.a"));
  // The unit belongs to a bundle while the option asks for a plugin, so nothing is found and the
  // bundle stays for the next call to remove.
  EXPECT_FAILS(_QDUnregisterBundle(&context, unit, RegistrationOption::PluginUnit), Status::NotFound);
  EXPECT_OK(_QDUnregisterBundleNode(context, nodeAt("A.app"), {}));
  // A second removal fails with a different status for each way of asking: NoRecord through the
  // node, NotFound through the unit.
  EXPECT_FAILS(_QDUnregisterBundleNode(context, nodeAt("A.app"), {}), Status::NoRecord);
  EXPECT_FAILS(_QDUnregisterBundle(&context, unit), Status::NotFound);
  // Of the four calls above only the removal through the node succeeded, hence 1. A failed call
  // that advanced the number would make it larger.
  EXPECT_EQ(_QDDatabaseGetSequenceNumber(db), 1u);

  const BundleUnit bundle = add(application("B.app", "com.example.b"));
  // No bundle lists this plugin, so removing the container has to find it by itself and not by way
  // of a bundle.
  const PluginUnit loner = add(plugin("P.appex", "com.example.p", "UUID-1"));
  EXPECT_OK(_QDContainerRemove(context, container));
  EXPECT_FALSE(_QDBundleGet(db, bundle) || _QDGetPlugin(db, loner));
  EXPECT_EQ(TWStoreGetUnitCount(db.store(), db.schema().aliasTable), 0u);
  EXPECT_FAILS(_QDContainerRemove(context, container), Status::BadParameter);
}

TEST(BundleClient, AsksTheDaemonForItsStatusAndToUnregister) {
  // Asked before any service is running: the status is then empty, not an error.
  EXPECT_TRUE(_QDGetStatus().empty());
  ChildProcess service({}, [] {
    Interface<> interface;
    interface.on(messages::getServerStatus, [] { return SessionStatus::Running | SessionStatus::Seeded; });
    // Compares the options for equality, so the call succeeds only if both the unit and the exact
    // option arrive as they were sent. Any other pair gets NotFound, which the client has to hand
    // back unchanged.
    interface.on(messages::unregisterBundleUnit, [](UnitID unit, RegistrationOptions options) -> Result<> {
      if (unit.value == 8 && options == RegistrationOption::PluginUnit) return {};
      return fail(Status::NotFound);
    });
    // Both names are bound and answering before the parent is signalled, so its requests cannot
    // arrive too early. The child then waits, which keeps the services alive while the parent
    // asks.
    Listener read = must(Listener::bind(_QDDReadService.serviceName()));
    Listener modify = must(Listener::bind(_QDDModifyService.serviceName()));
    read.resume(interface);
    modify.resume(interface);
    parent().signal();
    parent().wait();
  });
  ASSERT_TRUE(service.wait());
  // Polled and not asked just once, because the call at the start found no service and the answer
  // may take a moment to change.
  EXPECT_TRUE(eventually([] { return _QDGetStatus().has(SessionStatus::Seeded); }));
  // With no context there is no database to work on here, so the request goes to the service and
  // the result is what its handler returned.
  EXPECT_OK(_QDUnregisterBundle(nullptr, UnitID(8), RegistrationOption::PluginUnit));
  EXPECT_FAILS(_QDUnregisterBundle(nullptr, UnitID(8)), Status::NotFound);
}

TEST_F(BundleRecords, TheSandboxLearnsOfContainersAndForgetsOnlyDataContainers) {
  const auto dataContainer = [](std::string_view id) {
    return sandboxContainerPath(SandboxContainerKey::SigningIdentifier, id);
  };
  // Takes the record by value and by auto, so that it serves bundles and plugins alike, leaves the
  // caller's record untouched and returns the unit type that fits.
  const auto withContainer = [&](auto record, std::string_view signingIdentifier) {
    record.codeInfoIdentifier = string(signingIdentifier);
    record.dataContainerAlias = aliasTo("Data");
    record.groupContainers = _QDPlistAdd(db, {{"group.example", "/groups/1"}});
    return add(record);
  };
  // The signing identifier differs from the bundle identifier and has dots and slashes in it. The
  // lookups below use it unchanged, so it has to serve as a plain key.
  const BundleUnit unit = withContainer(application("A.app", "com.example.a"), "../signed/a");
  withContainer(application("B.app", "com.example.b", 1, BundleFlag::Placeholder), "signed.b");
  withContainer(plugin("P.appex", "com.example.p", "UUID-1"), "signed.p");

  // Fills the map from the records already in the store, so it has to come after the adds. The
  // placeholder's data container is left out.
  _QDPopulateSandBoxContainerMap(db);
  EXPECT_EQ(dataContainer("../signed/a"), scratchPath("Data"));
  EXPECT_EQ(dataContainer("signed.p"), scratchPath("Data"));
  EXPECT_FALSE(dataContainer("signed.b"));

  // Drops the data container of this one record. The group is named by the two other records as
  // well, and its path stays.
  _QDBundleRemove(db, unit, Notify::No);
  EXPECT_FALSE(dataContainer("../signed/a"));
  EXPECT_EQ(sandboxContainerPath(SandboxContainerKey::ApplicationGroup, "group.example"), "/groups/1");
}

TEST_F(BundleRecords, ArchitecturesFollowTheBundlesOrderTheProcessorAndTheSystemVersion) {
  QDBundleData bundle = application("A.app", "com.example.a");
  bundle._archFlags = ArchitectureFlag::ARM64 | ArchitectureFlag::X86_64 | ArchitectureFlag::PPC;
  const BundleUnit plain = add(bundle);
  // The names come back in an order of their own, not in the order in which the flags were
  // combined above.
  EXPECT_THAT(*_QDBundleCopyArchitecturesAvailable(db, plain), ElementsAre("x86_64", "ppc", "arm64"));
  EXPECT_THAT(*_QDBundleCopyArchitecturesValidOnCurrentSystem(db, plain, CPUType::ARM64), ElementsAre("arm64"));

  bundle._plistContentFlags = PlistContentFlag::ArchitecturePriority;
  // Traced for ARM64: arm64 has no minimum and stays, armv7 asks for system 9999 and is dropped, 7
  // is no string and is skipped, and armv6 asks for 0.1 and stays. The list decides here and not
  // _archFlags, which has no armv6.
  bundle.plistRarities =
      _QDPlistAdd(db, {{"QDArchitecturePriority", Array{"arm64", "armv7", 7, "armv6"}},
                       {"QDMinimumSystemVersionByArchitecture", Dictionary{{"armv7", "9999"}, {"armv6", "0.1"}}}});
  EXPECT_THAT(*_QDBundleCopyArchitecturesValidOnCurrentSystem(db, add(bundle), CPUType::ARM64),
              ElementsAre("arm64", "armv6"));
}

TEST_F(BundleRecords, NamesAreLocalized) {
  const Localizations french = {"fr"};
  // The long variant has 1025 characters. The request for it below must fail with NoValue and not
  // return a shortened text.
  putPropertyList("A.App/Info.plist",
                  {{"RBBundleName", "Plain"}, {"RBBundleDisplayName#long", std::string(1025, 'x')}});
  putPropertyList("A.App/fr.lproj/InfoPlist.strings", {{"RBBundleName", "Nom"}, {"RBBundleDisplayName", "Affiché"}});
  putPropertyList("A.App/de.lproj/InfoPlist.strings", {{"RBBundleName", "Name"}});
  const BundleUnit unit = add(application("A.App", "com.example.a"));
  const FSNode node = nodeAt("A.App");

  // The extension is part of the name here, where a node is passed; the requests below pass none
  // and get the bare name.
  EXPECT_EQ(_QDBundleGetLocalizedName(db, unit, &node, {.preferredLocalizations = french}).ok(), "Affiché.App");
  EXPECT_EQ(
      _QDBundleGetLocalizedName(db, unit, nullptr, {.bundleNameOnly = true, .preferredLocalizations = french}).ok(),
      "Nom");
  // The German strings have no display name, so the bundle name stands in for it.
  EXPECT_EQ(_QDBundleGetLocalizedName(db, unit, nullptr, {.preferredLocalizations = Localizations{"de"}}).ok(), "Name");
  EXPECT_FAILS(_QDBundleGetLocalizedName(db, unit, nullptr, {.variant = "long"}), Status::NoValue);
  // Holds one bundle name for each localization on disk. "Plain" from Info.plist is not among
  // them, nor is the French display name.
  EXPECT_EQ(must(_QDBundleGetLocalizedNameDictionary(db, unit, nullptr, std::nullopt)),
            (Dictionary{{"fr", "Nom"}, {"de", "Name"}}));

  // Two requests for the same unit give equal localizers, while an added string gives another one,
  // so that string is part of what tells them apart.
  EXPECT_EQ(_QDBundleGetLocalizer(db, unit), _QDBundleGetLocalizer(db, unit));
  EXPECT_NE(_QDBundleGetLocalizer(db, unit), _QDBundleGetLocalizer(db, unit, string("Item")));
}

// The texts that the record holds stand in, each under its own key, for what no localization has; a localization that
// only Info.plist declares is one of the bundle's as well as those on disk. The node that the first name found is
// remembered, and so is a bundle that is not there.
TEST_F(BundleRecords, AFirstNameTakesTheRecordsTextsAndRemembersWhatItFound) {
  const Dictionary info{
      {"RBBundleName", "Plain"}, {"RBBundleDisplayName", "Shown"}, {"RBBundleLocalizations", Array{"es"}}};
  putPropertyList("A.App/Info.plist", info);
  putPropertyList("A.App/fr.lproj/InfoPlist.strings", {{"RBBundleName", "Nom"}});
  QDBundleData record = application("A.App", "com.example.a");
  record.commonPlistEntries = _QDPlistAdd(db, info);
  const BundleUnit unit = add(record);
  QDBundleData gone = application("Gone.App", "com.example.gone");
  gone.commonPlistEntries = record.commonPlistEntries;
  const BundleUnit goneUnit = add(gone);
  // Only the directory goes; the record stays in the store with its texts. The lookup below must
  // still fail, which shows that those texts do not stand in for a bundle that is gone.
  ASSERT_OK(removeTree(fixturePath("Gone.App")));

  // French has only a bundle name, so a request for the display name gets "Shown" from the record
  // before it would fall back to "Nom". Spanish is declared but has no strings on disk, so both of
  // its names come from the record.
  const struct {
    NameRequest request;
    const char* name;
  } cases[] = {
      {{.preferredLocalizations = Localizations{"fr"}}, "Shown"},
      {{.bundleNameOnly = true, .preferredLocalizations = Localizations{"fr"}}, "Nom"},
      {{.preferredLocalizations = Localizations{"es"}}, "Shown"},
      {{.bundleNameOnly = true, .preferredLocalizations = Localizations{"es"}}, "Plain"},
  };
  for (const auto& [request, name] : cases) {
    EXPECT_EQ(_QDBundleGetLocalizedName(db, unit, nullptr, request).ok(), name) << name;
  }
  // Spanish is missing here because it has no text of its own, and the record's texts are not
  // filled in for it.
  EXPECT_EQ(_QDBundleCopyStringDictionaryForKey(db, unit, nullptr, "RBBundleName", std::nullopt),
            (Dictionary{{"fr", "Nom"}}));
  EXPECT_FAILS(_QDBundleGetLocalizedName(db, goneUnit, nullptr, {}), Status::NoValue);

  // Gives one of three answers: no value if the bundle's node was never looked up, true if it was
  // found, false if the lookup found nothing and that was remembered.
  const auto remembered = [&](BundleUnit bundle) {
    return _QDSchemaCacheRead(db, [&](const _QDSchemaCache& cache) {
      const auto entry = cache.bundleNodes.find(bundle);
      return entry == cache.bundleNodes.end() ? std::nullopt : std::optional(entry->second.has_value());
    });
  };
  EXPECT_EQ(remembered(unit), true);
  EXPECT_EQ(remembered(goneUnit), false);
  EXPECT_TRUE(must(_QDBundleCopyOrCheckNode(db, unit)).isDirectory());
}

// Its node was found before it went, so the name cannot take that look at the disk for its own.
TEST_F(BundleRecords, ABundleThatWentSinceItsNodeWasFoundHasNoName) {
  const Dictionary info{{"RBBundleName", "Plain"}};
  putPropertyList("A.App/Info.plist", info);
  QDBundleData record = application("A.App", "com.example.a");
  record.commonPlistEntries = _QDPlistAdd(db, info);
  const BundleUnit unit = add(record);
  // Has to come before the directory is deleted. The other way round, this would only repeat the
  // case of a bundle whose node was never found.
  ASSERT_OK(_QDBundleCopyOrCheckNode(db, unit));
  ASSERT_OK(removeTree(fixturePath("A.App")));
  EXPECT_FAILS(_QDBundleGetLocalizedName(db, unit, nullptr, {}), Status::NoValue);
}

TEST_F(BundleRecords, AnUnregisteredBundleShowsItsLocalizedNameUntilItIsRenamed) {
  // Writes the same two names into any bundle it is given, so the results below differ only
  // through the path.
  const auto nameOf = [&](const std::string& path) {
    putPropertyList(path + "/Info.plist", {{"RBBundleDisplayName", "sound"}});
    putPropertyList(path + "/en.lproj/InfoPlist.strings", {{"RBBundleDisplayName", "Sounds"}});
    return _QDBundleGetDisplayNameForNodeWithUnregisteredBundleType(context, nodeAt(path), pathExtension(path));
  };
  // "Sound" matches the "sound" of Info.plist except for case, so the localized name is shown with
  // the extension added. "Mine" does not match and counts as renamed, and a framework gets no name
  // even though its file name matches.
  EXPECT_EQ(nameOf("Sound.prefPane").ok(), "Sounds.prefPane");
  EXPECT_FAILS(nameOf("Mine.prefPane"), Status::NoValue);
  EXPECT_FAILS(nameOf("Sound.framework"), Status::NoValue);
}

}  // namespace
}  // namespace quodra::test
