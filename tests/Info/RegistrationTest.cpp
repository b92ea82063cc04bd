// From bundles on the disk to records and back, in a process without a daemon.

#include <sys/stat.h>

#include <quodra/Base/Status.h>
#include <quodra/Database/Bundles/BundleLookup.h>
#include <quodra/Database/Bundles/BundleNames.h>
#include <quodra/Database/Bundles/Unregistration.h>
#include <quodra/Database/Header.h>
#include <quodra/Database/Plugins/QDPluginBundle.h>
#include <quodra/Database/Strings.h>
#include <quodra/Database/Types/TypeLookup.h>
#include <quodra/Info/Libraries.h>
#include <quodra/Info/Registration.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Installer/TransactionLog.h>
#include <tests/Support/LocalRegistry.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

class Registration : public LocalRegistry {
 protected:
  // How many units each table of records has, and how many values each binding table.
  std::map<std::string, size_t> census() {
    const QDSchema& schema = db().schema();
    const std::pair<const char*, TableID> tables[] = {
        {"bundles", schema.bundleTable},    {"claims", schema.claimTable},
        {"types", schema.typeTable},        {"plug-ins", schema.pluginTable},
        {"aliases", schema.aliasTable},     {"points", schema.extensionPointTable},
        {"lists", schema.bindingListTable}, {"plists", schema.propertyListTable},
    };
    std::map<std::string, size_t> counts;
    for (const auto& [name, table] : tables) counts[name] = TWStoreGetUnitCount(db().store(), table);
    for (size_t map = 0; map < kQDBindingInfo.size(); ++map) {
      size_t& count = counts[std::string(kQDBindingInfo[map].tableName)];
      _TWStringBindingEnumerateAllBindings(db().store(), schema.bindingMaps[map], [&](StringRef string, auto&&...) {
        count += boundValues(db(), QDBindingMapID(map), string).size();
      });
    }
    return counts;
  }

  size_t bound(QDBindingMapID map, std::string_view key) { return boundValues(db(), map, key).size(); }
  bool has(BundleUnit unit, BundleFlag flag) { return record(unit)._bundleFlags.has(flag); }
  bool exists(BundleUnit unit) { return _QDBundleGet(db(), unit) != nullptr; }
  Result<BundleUnit> find(std::string_view identifier) { return _QDBundleFindWithInfo(context, {identifier}); }

  QDContext context = openContext();
  BundleBuilder mail = BundleBuilder::application("Mail")
                           .urlScheme("x-mail")
                           .exportedType("com.example.letter", {"public.data"}, {"letter"})
                           .documentType("Letter", {"com.example.letter"});
  BundleBuilder notes = BundleBuilder::application("Notes")
                            .urlScheme("x-notes")
                            .exportedType("com.example.note", {"public.data"})
                            .documentType("Memo", {}, {{"RBBundleTypeExtensions", Array{"memo"}}})
                            .localizedName("en", "Notes")
                            .localizedName("de", "Notizen")
                            .plugin(BundleBuilder::plugin("Share", "com.example.sharing"));
};

TEST_F(Registration, TheCoreTypesAreThereFromTheStart) {
  const FoundType data = _GXGetActiveTypeForRBStringIdentifier(db(), "public.data");
  ASSERT_TRUE(data);
  const BundleUnit coreTypes = must(_QDBundleFindWithNode(context, nodeAt(devicePath(kMorvaneBundlePath))));
  EXPECT_EQ(record(coreTypes)._clas, QDBundleClass::CoreTypes);

  const auto before = census();
  ASSERT_OK(registerBundle({"", devicePath(kMorvaneBundlePath), {{itemKeys::kApplicationType, "Hidden"}}, {}}));
  EXPECT_FALSE(exists(coreTypes));
  EXPECT_EQ(census(), before);
}

TEST_F(Registration, ApplicationsComeAreReplacedAndGoWithoutATrace) {
  const auto empty = census();
  InstalledBundle system = install(mail, itemTypes::kSystem);
  InstalledBundle user = install(notes);
  const auto full = census();

  for (const char* version : {"2.0", "3.0"}) {
    const BundleUnit old = user.unit;
    system = install(mail.version(version), itemTypes::kSystem);
    user = install(notes.version(version));
    EXPECT_FALSE(exists(old));
    EXPECT_EQ(text(record(must(find(user.identifier))).bundleVersion), version);
    EXPECT_EQ(census(), full);
  }

  EXPECT_EQ(bound(QDBindingMapID::URLScheme, "X-Mail"), 1u);
  EXPECT_EQ(bound(QDBindingMapID::Extension, "letter"), 1u);
  EXPECT_EQ(bound(QDBindingMapID::Extension, "memo"), 1u);
  EXPECT_EQ(bound(QDBindingMapID::URLScheme, "x-notes") + bound(QDBindingMapID::TypeIdentifier, "com.example.note"),
            0u);
  EXPECT_EQ(must(_QDBundleGetLocalizedName(db(), user.unit, nullptr, {.preferredLocalizations = Localizations{"de"}})),
            "Notizen");
  const PluginUnit share = must(_QDPluginFindWithInfo(db(), {.identifier = "com.example.notes.share"}));
  EXPECT_EQ(_QDGetPlugin(db(), share)->containingBundle, user.unit);
  EXPECT_FALSE(_QDBundleDataIsIncomplete(db(), record(user.unit)));
  EXPECT_EQ(uint64_t{record(user.unit).sequenceNumber}, _QDDatabaseGetSequenceNumber(db()));
  EXPECT_GE(_QDDatabaseGetSequenceNumber(db()), user.unit.value);
  EXPECT_THAT(contentsOf(devicePath(kTransactionLogPath)),
              testing::EndsWith("step 4 finished ok com.example.notes Registered bundle status = 0\n"));

  ASSERT_OK(_QDUnregisterBundle(&context, system.unit));
  ASSERT_OK(_QDUnregisterBundleNode(context, nodeAt(user.path), {}));
  EXPECT_EQ(census(), empty);
  EXPECT_TRUE(_TWStoreValidate(db().store(), TWStoreValidation::CheckUnits));
}

// Info.plist is rewritten behind the registry's back, so the answers show where each text was read.
TEST_F(Registration, ABundlesNamesComeFromItsRecordAndItsOtherTextsFromInfoPlist) {
  const InstalledBundle paper = install(BundleBuilder::application("Paper").set("Document", "Letter"));
  const Dictionary rewritten{{"RBBundleName", "Changed"}, {"Document", "Sheet"}};
  ASSERT_OK(writeFileAtomically(paper.path + "/Info.plist",
                                asText(must(writePropertyList(rewritten, PropertyListFormat::XML))), kSharedFileMode));

  EXPECT_EQ(_QDBundleGetLocalizedName(db(), paper.unit, nullptr, {.bundleNameOnly = true}).ok(), "Paper");
  EXPECT_EQ(_QDBundleCopyStringForKey(db(), paper.unit, nullptr, "Document", std::nullopt), "Sheet");
}

TEST_F(Registration, HappensOnlyOnTheInstallersWordAndWhenTheRecordWillNotDo) {
  const BuiltBundle app = notes.putInstalled();
  EXPECT_FAILS(_QDRegisterNode(nodeAt(app.path), RegistrationOption::Force), Status::NotFound);
  EXPECT_FAILS(registerBundle(BundleBuilder("Plain.bundle").putIn()), Status::NotRegistrable);

  const BundleUnit unit = must(registerBundle(app, {}));
  EXPECT_EQ(must(registerBundle(app, RegistrationOption::IfModified)), unit);
  const timespec longAgo[] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, app.path.c_str(), longAgo, 0), 0);
  EXPECT_EQ(must(registerBundle(app, {})), unit);
  const BundleUnit newer = must(registerBundle(app, RegistrationOption::IfModified));
  EXPECT_NE(newer, unit);

  const FoundBundle enclosing = must(_QDFindOrRegisterBundleNode(
      context, nodeAt(app.path + "/Notes"), QDBundleClass::Application, RegistrationOption::EnclosingBundle, nullptr));
  EXPECT_EQ(enclosing.unit, newer);
  EXPECT_EQ(enclosing.status(), Status::ExecutableOfBundle);

  // Without the installer's dictionary the bundle is registered all the same, but as a failure that takes no number.
  const uint64_t sequenceNumber = _QDDatabaseGetSequenceNumber(db());
  QDRegistrationInfo request(RegistrationAction::Bundle, QDBundleClass::Application, {}, record(newer).container,
                             newer);
  ASSERT_OK(describeBundleNode(context, nodeAt(app.path), request));
  const Bytes bookmark = must(nodeAt(app.path).bookmarkData());
  EXPECT_FAILS(_QDDispatchRegistration(context, request, bookmark, app.url(), nullptr), Status::BadParameter);
  EXPECT_FALSE(exists(newer));
  EXPECT_OK(find(app.identifier));
  EXPECT_EQ(_QDDatabaseGetSequenceNumber(db()), sequenceNumber);
}

TEST_F(Registration, APlaceholderAnnouncesAnUpdateAndADowngradeTakesTheApplicationsPlace) {
  const auto empty = census();
  BundleBuilder placeholder = BundleBuilder::application("Notes").placeholder();
  const InstalledBundle first = install(notes);
  const InstalledBundle update = install(BundleBuilder(placeholder).installerValue(itemKeys::kInstallType, 3));
  EXPECT_TRUE(has(first.unit, BundleFlag::HasParallelPlaceholder));
  EXPECT_TRUE(has(update.unit, BundleFlag::Placeholder) && has(update.unit, BundleFlag::AppUpdate));

  const InstalledBundle second = install(notes);
  EXPECT_FALSE(exists(first.unit) || exists(update.unit));
  EXPECT_TRUE(has(second.unit, BundleFlag::AppUpdate));
  EXPECT_EQ(record(second.unit).installType, 3u);

  const InstalledBundle downgrade = install(placeholder.installerValue(itemKeys::kIsDowngrade, true));
  EXPECT_FAILS(find("com.example.notes"), Status::NoRecord);
  ASSERT_OK(_QDUnregisterBundle(&context, downgrade.unit));
  EXPECT_EQ(census(), empty);
}

TEST_F(Registration, OnePlaceHasOneRecordHoweverOftenAnIncompleteBundleIsTried) {
  const InstalledBundle app = install(notes.placeholder(), itemTypes::kSystemAppPlaceholder);
  const auto once = census();
  BundleUnit unit;
  for (int attempt = 0; attempt < 65; ++attempt) unit = must(registerBundle(app));
  EXPECT_EQ(census(), once);
  EXPECT_EQ(record(unit).retries, 60);
  EXPECT_EQ(record(unit)._clas, QDBundleClass::SystemPlaceholder);

  // Nor one that changes its identifier, so that its record cannot be found by the new one.
  const InstalledBundle clock = install(BundleBuilder::application("Clock").withoutExecutable());
  putPropertyList(clock.path + "/Info.plist",
                  {{kRBBundleIdentifierKey, "com.example.watch"}, {kRBBundleExecutableKey, "Clock"}});
  const BundleUnit renamed = must(registerBundle(clock));
  EXPECT_FALSE(exists(clock.unit));
  EXPECT_EQ(text(record(renamed).exactIdentifier), "com.example.watch");
}

TEST_F(Registration, ADamagedBundleNeverCostsTheRecordThatWasThere) {
  const InstalledBundle app = install(notes);
  const auto before = census();
  const uint64_t sequenceNumber = _QDDatabaseGetSequenceNumber(db());
  const std::string info = app.path + "/Info.plist", executable = app.path + "/Notes";

  const auto makePipe = [](const std::string& path) {
    must(removeFile(path));
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  };
  const std::pair<std::function<void()>, Status> damages[] = {
      {[&] { must(removeFile(info)); }, Status::Success},
      {[&] { putFile(info, contentsOf(info).substr(0, 200)); }, Status::Success},
      {[&] { makePipe(info); }, Status::Success},
      {[&] { must(removeFile(executable)); }, Status::Success},
      {[&] { makePipe(executable); }, Status::Success},
      {[&] {
         putPropertyList(info, {{kRBBundleIdentifierKey, 7}});
       },
       Status::BadRecord},
      {[&] {
         putPropertyList(info, {{kRBBundleIdentifierKey, ""}});
       },
       Status::BadRecord},
  };
  for (const auto& [damage, status] : damages) {
    notes.putInstalled();
    damage();
    EXPECT_EQ(statusOf(registerBundle(app)), status);
    ASSERT_TRUE(exists(app.unit));
  }

  notes.putInstalled();
  EXPECT_FAILS(_QDRegisterBundleNode(context, ContainerUnit(4000), nodeAt(app.path), {}, &app.item), Status::NotFound);
  const QDRegistrationInfo request(RegistrationAction::Bundle, QDBundleClass::Application, {},
                                   record(app.unit).container, app.unit);
  EXPECT_FAILS(_QDDispatchRegistration(context, request, asBytes("no path"), app.url(), &app.item), Status::BadRecord);
  EXPECT_FAILS(_QDDispatchRegistration(context, {}, asBytes(app.path), app.url(), &app.item), Status::BadParameter);
  EXPECT_TRUE(exists(app.unit));
  EXPECT_EQ(census(), before);
  EXPECT_EQ(_QDDatabaseGetSequenceNumber(db()), sequenceNumber);
}

// Each variant of `value` in which one part, at any depth, is `wrong`.
std::vector<Value> spoiled(const Value& value, const Value& wrong) {
  std::vector<Value> variants{wrong};
  for (const auto& [key, entry] : value.entries()) {
    for (const Value& variant : spoiled(entry, wrong)) {
      Dictionary changed = value.entries();
      changed.set(key, variant);
      variants.push_back(changed);
    }
  }
  for (size_t index = 0; index < value.elements().size(); ++index) {
    for (const Value& variant : spoiled(value.elements()[index], wrong)) {
      Array changed = value.elements();
      changed[index] = variant;
      variants.push_back(changed);
    }
  }
  return variants;
}

TEST_F(Registration, AValueOfTheWrongKindAnywhereLeavesOneRecordAndNoLitter) {
  const auto empty = census();
  notes.extensionPoint("com.example.sharing", "Sharing").set("RBBundleIconFile", "Icon");
  for (const std::string_view type : {itemTypes::kUser, itemTypes::kSystem}) {
    const InstalledBundle app = install(notes, type);
    const auto expectOneRecord = [&](const BuiltBundle& bundle, const Value& variant) {
      registerBundle(bundle).ignore();
      ASSERT_EQ(TWStoreGetUnitCount(db().store(), db().schema().bundleTable), empty.at("bundles") + 1) << variant;
    };
    for (const Value& wrong : {Value(-1), Value(""), Value(Array{Array()}), Value(Dictionary{{"", 1.5}})}) {
      for (const std::string& file : {app.path + "/Info.plist", app.plugins[0].path + "/Info.plist"}) {
        const Dictionary sound = must(readDictionaryFile(file));
        for (const Value& variant : spoiled(sound, wrong)) {
          must(removeFile(file));
          must(writeAll(must(createFile(file)).get(), must(writePropertyList(variant, PropertyListFormat::Binary))));
          expectOneRecord(app, variant);
        }
        putPropertyList(file, sound);
      }
      for (const Value& variant : spoiled(app.item, wrong))
        expectOneRecord({"", app.path, variant.entries(), {}}, variant);
    }
    ASSERT_OK(_QDUnregisterBundleNode(context, nodeAt(app.path), {}));
    EXPECT_EQ(census(), empty);
  }
}

TEST_F(Registration, ASystemLibraryBringsItsApplicationsAndItsItemsTypes) {
  const BuiltBundle system = BundleBuilder("Extras.bundle").putIn({}, itemTypes::kSystem);
  BundleBuilder("Maps.bundle").exportedType("com.example.map", {"public.data"}).putIn(system.path + "/Library");
  BundleBuilder::application("Broken").set(kRBBundleIdentifierKey, 1).putIn(system.path + "/Library");
  mail.putIn(system.path + "/Library");

  ASSERT_OK(registerBundle(system, RegistrationOption::SystemLibrary));
  EXPECT_OK(find("com.example.mail"));
  EXPECT_TRUE(_GXGetActiveTypeForRBStringIdentifier(db(), "com.example.map"));
}

TEST_F(Registration, AFileInALibraryRegistersTheLibraryAgainUnlessItIsAListedItem) {
  const FSNode widget = nodeAt(BundleBuilder("Clock.bundle").putIn(devicePath("/Library/Widgets")).path);
  const FSNode other = nodeAt(putFile(devicePath("/Library/Other/file")));
  EXPECT_FAILS(_QDRegisterNode(other, {}), Status::NotRegistrable);
  EXPECT_FAILS(_QDRegisterLibrary(context, kQDUserLibraryBundleIdentifier, {}), Status::FileNotFound);

  ASSERT_OK(_QDRegisterLibrary(context, kQDLocalLibraryBundleIdentifier, RegistrationOption::SystemLibrary));
  const BundleUnit library = must(find(kQDLocalLibraryBundleIdentifier));
  const auto place = _QDGetLibraryBundleIdentifierAndItemIndexForNode(context, widget);
  EXPECT_EQ(_QDDatabaseGetStringArray(db(), record(library).libraryItems).at(place.value().itemIndex.value()),
            "Widgets/Clock.bundle/");
  EXPECT_FAILS(_QDRegisterNode(widget, {}), Status::NotRegistrable);
  EXPECT_FAILS(_QDRegisterNode(nodeAt(putFile(devicePath("/Library2/file"))), {}), Status::NotRegistrable);
  EXPECT_TRUE(exists(library));

  EXPECT_OK(_QDRegisterNode(other, {}));
  EXPECT_NE(must(find(kQDLocalLibraryBundleIdentifier)), library);
}

}  // namespace
}  // namespace quodra::test
