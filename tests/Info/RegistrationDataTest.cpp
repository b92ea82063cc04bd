#include <quodra/Database/PropertyLists/QDPlist.h>
#include <quodra/Info/Reading/InfoDictionary.h>
#include <quodra/Info/Reading/RegistrationData.h>
#include <quodra/Info/RegistrationKeys.h>
#include <quodra/Platform/Coding/Coder.h>
#include <tests/Support/LocalRegistry.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

class RegistrationDataTest : public LocalRegistry {
 protected:
  RegistrationData gather(const BuiltBundle& bundle, RegistrationOptions options = {}) {
    info = QDRegistrationInfo(RegistrationAction::Bundle, QDBundleClass::Application, options, {}, {});
    return _QDCreateRegistrationData(nullptr, info, bundle.url(), &bundle.item).value();
  }
  Dictionary dataOf(const BundleBuilder& bundle) { return gather(bundle.putInstalled()).entries; }

  QDRegistrationInfo info;
  BundleBuilder notes = BundleBuilder::application("Notes");
};

TEST(RegistrationInfo, CrossesToTheDaemonWhole) {
  QDRegistrationInfo info(RegistrationAction::Plugin, QDBundleClass::Plugin, RegistrationOptions::fromBits(0xFFFFFFFF),
                          ContainerUnit(4), UnitID(8));
  ASSERT_OK(Copy_FSNode_Into_QDRegistrationInfo(nodeAt(scratchPath()), info));
  info.itemFlags = ItemFlag::Package;
  info.inoBundle = UINT64_MAX;
  info.inoExec = 1ull << 40;
  info.userID = 501;
  EXPECT_EQ(must(decodeArchive<QDRegistrationInfo>(must(encodeArchive(info)))), info);
}

TEST_F(RegistrationDataTest, AddsStoreMetadataIconsCodesAndPlugIns) {
  const Dictionary purchase{{"accountInfo", Dictionary{{"YRPersonID", 77}}}};
  const BuiltBundle bundle = notes.set("itemId", 1)
                                 .storeMetadata({{"itemId", 2},
                                                 {"genre", "Tools"},
                                                 {"unlisted", true},
                                                 {"rating", Dictionary{{"rank", 100}}},
                                                 {"com.zorvel.MelotraStore.downloadInfo", purchase}})
                                 .set(dataKeys::kIconFile, "App")
                                 .file("App.icns")
                                 .documentType("Note", {}, {{"RBBundleTypeIconFile", "Art/Note.png"}})
                                 .file("Art/Note.png")
                                 .urlScheme("notes", {{"RBBundleURLIconFile", "Link.png"}})
                                 .file("en.lproj/Link.png")
                                 .file("Contents/PkgInfo", "????Nots")
                                 .set(dataKeys::kExecutableSDKVersion, "4.3")
                                 .plugin(BundleBuilder::plugin("Share", "point"))
                                 .putInstalled();
  const Dictionary data = gather(bundle).entries;

  const Dictionary expected{
      {"itemId", 1},
      {"genre", "Tools"},
      {"rank", 100},
      {"PurchaserID", 77},
      {dataKeys::kIconPath, "App.icns"},
      {dataKeys::kSignature, "Nots"},
      {dataKeys::kExecutablePath, "Notes"},
      {dataKeys::kExecutableFormat, executableFormats::kScript},
      {dataKeys::kExecutableSDKVersion, "4.3"},
      {dataKeys::kArchitecturesAvailable, Array()},
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(data[key], value) << key;
  EXPECT_FALSE(data.contains("unlisted") || data.contains(dataKeys::kPackageType));
  EXPECT_EQ(data[dataKeys::kDocumentTypes].elements()[0][dataKeys::kIconPath], "Art/Note.png");
  EXPECT_FALSE(data[dataKeys::kURLTypes].elements()[0][dataKeys::kIconPath].exists());
  EXPECT_EQ(data[dataKeys::kPlugins]["com.example.notes.share"][dataKeys::kPluginPath], bundle.plugins[0].path);
  EXPECT_EQ(info.inoExec, must(fileStatus(bundle.path + "/Notes")).st_ino);
}

TEST_F(RegistrationDataTest, ABundleCannotPointOutsideItself) {
  putFile("Notes.app2/secret", "#!/bin/sh");
  const Dictionary forged{{dataKeys::kIconPath, "/etc/passwd"},
                          {dataKeys::kLibraryDelegate, "x"},
                          {"GXTypeIconFile", "../Notes.app2/secret"}};
  notes.set(kRBBundleExecutableKey, "../Notes.app2/secret").set(dataKeys::kIconFile, "/etc/passwd");
  notes.append(dataKeys::kExportedTypes, forged);
  const std::string_view keys[] = {dataKeys::kPlugins, dataKeys::kExecutablePath, dataKeys::kIconPath,
                                   dataKeys::kLibraryPath, dataKeys::kLibraryItems};
  for (const std::string_view key : keys) notes.set(key, "../x");

  const Dictionary data = gather(notes.putIn()).entries;
  for (const std::string_view key : keys) EXPECT_FALSE(data.contains(key)) << key;
  EXPECT_EQ(data[dataKeys::kExportedTypes].elements()[0].entries().size(), 1u);
  EXPECT_TRUE(data[dataKeys::kNoExecutableInfo].isTrue());
  EXPECT_EQ(_QDCopyPathRelativeToBase("/a/App.app2/x", "/a/App.app"), std::nullopt);
}

TEST_F(RegistrationDataTest, OnlyAProgramThatCanBeReadSaysWhatItIsFor) {
  notes.set("DTPlatformName", "TickraSimulator");
  EXPECT_TRUE(dataOf(notes.executable(std::string(28, 'x'))).contains(dataKeys::kRequiresPocketraSimulator));
  const Dictionary empty = dataOf(notes.executable(""));
  EXPECT_TRUE(empty.contains(dataKeys::kNoExecutableInfo));
  EXPECT_FALSE(empty.contains(dataKeys::kRequiresPocketraSimulator));
  EXPECT_FALSE(dataOf(BundleBuilder("Types.bundle")).contains(dataKeys::kNoExecutableInfo));
}

TEST_F(RegistrationDataTest, ASystemLibraryListsItsItemsAndTakesOverWhatPlainBundlesDeclare) {
  const BuiltBundle system = BundleBuilder("System.bundle").exportedType("com.example.own", {}).putIn();
  BundleBuilder("Extra.bundle")
      .exportedType("com.example.extra", {})
      .file("inner")
      .putIn(system.path + "/Library/Deep");
  const BuiltBundle tool = BundleBuilder::application("Tool").urlScheme("tool").putIn(system.path + "/Library");
  putLink(system.path + "/Library/loop", system.path);

  EXPECT_FALSE(gather(system).entries.contains(dataKeys::kLibraryItems));
  const RegistrationData data = gather(system, RegistrationOption::SystemLibrary);
  EXPECT_EQ(data.entries[dataKeys::kLibraryPath], "Library/");
  EXPECT_THAT(data.entries[dataKeys::kLibraryItems].strings(), ElementsAre("Deep/Extra.bundle/", "Tool.app/", "loop"));
  EXPECT_THAT(data.nestedApplications, ElementsAre(tool.url()));
  EXPECT_FALSE(data.entries.contains(dataKeys::kURLTypes));
  const Array& types = data.entries[dataKeys::kExportedTypes].elements();
  ASSERT_EQ(types.size(), 2u);
  EXPECT_EQ(types[1][dataKeys::kLibraryDelegate], "Deep/Extra.bundle/");
  EXPECT_EQ(types[1][kRBBundleIdentifierKey], "com.example.extra");
}

TEST_F(RegistrationDataTest, TellsADeveloperWhatIsWrongWhenAskedTo) {
  notes.set(dataKeys::kIconFile, "Gone").set(dataKeys::kPackageType, "APP").file("Contents/PkgInfo", "APPLNots");
  notes.documentType("Note", {}, {{"RBBundleTypeIconFile", 3}});
  gLogRegistrationErrors = true;
  testing::internal::CaptureStderr();
  dataOf(notes);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("    Missing Melotra metadata\n"
                        "    Can't find referenced icon resource \"Gone\".\n"
                        "    For plist key RBBundleTypeIconFile, value has class RBNumber (should be RBString).\n"
                        "    Type mismatch: PkgInfo type = 'APPL', plist RBBundlePackageType = 'APP\\0'\n"
                        "    Value for RBBundlePackageType key has incorrect length 3 (should be 4)\n"
                        "    Signature mismatch: PkgInfo signature = 'Nots', plist RBBundleSignature is missing\n"));
}

// Seeding reads bundles on other threads, ahead of their registration, which must find what it would have read itself.
TEST_F(RegistrationDataTest, WhatIsGatheredAheadIsWhatTheRegistrationWouldReadAndIsTakenOnce) {
  const BuiltBundle bundle = notes.set("PVBackgroundModes", Array{"audio"})
                                 .set("Note", "rare")
                                 .file("Contents/PkgInfo", "APPLNots")
                                 .plugin(BundleBuilder::plugin("Share", "point"))
                                 .putInstalled();
  const RegistrationData read = gather(bundle);
  const uint64_t executable = info.inoExec;
  Dictionary otherItem = bundle.item;
  otherItem.set(itemKeys::kIsPlaceholder, true);

  RegistrationDataAhead ahead;
  const auto prepare = [&] { ahead.prepare(*Bundle::open(bundle.url()), bundle.item); };
  prepare();
  info = {};
  EXPECT_FALSE(gather(bundle, RegistrationOption::SystemLibrary).compacted) << "a library reads afresh";
  const RegistrationData taken = gather(bundle);
  EXPECT_EQ(taken.entries, read.entries);
  EXPECT_EQ(info.inoExec, executable);
  ASSERT_TRUE(taken.compacted && taken.compacted->commonEntries);
  const Dictionary common = _QDPlistRestore(*taken.compacted->commonEntries).entries();
  EXPECT_EQ(common[kRBBundleIdentifierKey], bundle.identifier);
  EXPECT_EQ(common["PVBackgroundModes"], Array{"audio"});
  EXPECT_FALSE(common.contains("Note"));
  EXPECT_FALSE(gather(bundle).compacted) << "taken twice";

  prepare();
  info = QDRegistrationInfo(RegistrationAction::Bundle, QDBundleClass::Application, {}, {}, {});
  EXPECT_FALSE(_QDCreateRegistrationData(nullptr, info, bundle.url(), &otherItem)->compacted)
      << "for another installation";
}

// Store metadata lies in an installed application's container; what ships with the device has none to miss.
TEST_F(RegistrationDataTest, MissesStoreMetadataOnlyWhereAnInstalledApplicationShouldHaveIt) {
  const struct {
    const char* name;
    BuiltBundle bundle;
    bool warns;
  } cases[] = {
      {"shipped", BundleBuilder::application("Clock").putShipped(), false},
      {"installed without metadata", BundleBuilder::application("Sketch").putInstalled(), true},
      {"installed with metadata", BundleBuilder::application("Paint").storeMetadata({{"itemId", 3}}).putInstalled(),
       false},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    testing::internal::CaptureStderr();
    gather(each.bundle);
    const std::string said = testing::internal::GetCapturedStderr();
    if (each.warns)
      EXPECT_THAT(said, HasSubstr(each.bundle.path + ":\n    Missing Melotra metadata\n"));
    else
      EXPECT_EQ(said, "");
  }
}

}  // namespace
}  // namespace quodra::test
