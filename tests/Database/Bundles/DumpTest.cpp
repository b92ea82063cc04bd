/*
 * Saves a small store to a scratch file, has the dump functions print it from there into a second
 * file, and compares the text. Records have to be added before the save, since the dumps are given
 * the path and not the open database. The last test checks date formatting alone.
 */
#include <quodra/Database/Dump/Dump.h>
#include <quodra/Database/Dump/DumpWriter.h>
#include <quodra/Database/Plugins/ExtensionPointData.h>
#include <tests/Database/Bundles/BundleFixture.h>

namespace quodra::test {
namespace {

using testing::HasSubstr;

// Runs the callback on a stream and returns what it wrote. The stream is closed before the file is
// read, because buffered text may not have reached it until then. Each call starts the file
// afresh.
std::string printed(FunctionRef<void(FILE*)> print) {
  FILE* stream = std::fopen(scratchPath("printed").c_str(), "w");
  print(stream);
  std::fclose(stream);
  return contentsOf("printed");
}

class Dump : public BundleFixture {
 protected:
  std::string save() {
    std::string path = scratchPath("store");
    must(_TWStoreWriteToURL(db.store(), URL::file(path)));
    return path;
  }
};

TEST_F(Dump, ShowsEveryRecordAndEachBrokenReference) {
  QDBundleData bundle =
      application("A.app", "com.example.A", 2, BundleFlag::Placeholder | BundleFlag::RequiresPocketraSimulator);
  bundle.revision = 9;
  // No container has this unit, which is what makes the integrity check report V00000400.
  bundle.container = ContainerUnit(400);
  bundle.deviceFamilies = array<uint32_t>({1, 2});
  QDPluginData extension = plugin("P.appex", "com.example.p", "UUID-1", PluginFlag::HasOverride);
  extension.extensionPointIdentifier = string("com.example.point");
  bundle.plugins = array<PluginUnit>({add(extension)});
  const BundleUnit unit = add(bundle);
  must(_QDExtensionPointAdd(db,
                            {.identifier = string("com.example.point"), .sdkDictionary = _QDPlistAdd(db, {{"k", 1}})}));

  const std::string path = save();
  const std::string text = printed([&](FILE* stream) { _QDDisplayData(stream, path); });
  // Each part is searched for on its own, so their order is not checked. The flags value 0x140000
  // is two bits, 0x100000 and 0x40000, one for each flag given to the bundle above.
  for (const std::string& part : std::vector<std::string>{
           format("Checking data integrity...*** Bundle B%08u has invalid container reference V00000400\n...done.\n",
                  unit.value),
           "Status: Preferences are NOT loaded.\n", "CacheSequenceNum: NOT FOUND!\n", "Path: " + path,
           std::string(80, '-') + "\nBundleClass: kQDBundleClassApplication\nContainer mount state: ###\n",
           format("bundle\tid:            %u (9)\n", unit.value), "\tDevice Familie 1, 2\n",
           "\tbundle flags:  requires-pocketra-simulator  is-Placeholder  (0000000000140000)\n",
           "\tschemesList:   NONE\n", "-\n\tplugin Identif com.example.p\n", "\tstate:         mounted\n",
           "** invalid plugin!**\nplugin\tid:", "\tflags:         has-override  \n",
           "\tSDKData:  ", "\tExtPointID:    com.example.point\n"}) {
    EXPECT_THAT(text, HasSubstr(part));
  }
  EXPECT_EQ(printed([](FILE* stream) { _QDDisplayData(stream, scratchPath("missing")); }), "");
}

TEST_F(Dump, ShowsTheRawStoreAndItsUnits) {
  const AliasUnit unit = must(_QDAliasAdd(db, asBytes("/some/path")));
  const std::string path = save();
  EXPECT_THAT(printed([&](FILE* stream) { EXPECT_OK(_QDDisplayRawStoreData(stream, path)); }),
              testing::StartsWith(path + " (generation "));
  // All three calls write to one stream. As the result is exactly the alias's bytes, the two
  // failing calls cannot have printed anything.
  const std::string bytes = printed([&](FILE* stream) {
    EXPECT_OK(_QDDisplayRawStoreUnit(stream, path, db.schema().aliasTable, unit));
    EXPECT_FAILS(_QDDisplayRawStoreUnit(stream, path, db.schema().aliasTable, UnitID(400)), Status::UnitNotFound);
    EXPECT_FAILS(_QDDisplayRawStoreData(stream), Status::FileNotFound);
  });
  EXPECT_EQ(bytes, "/some/path");
}

TEST(DumpDates, AreInLocalTime) {
  // In POSIX notation XYZ1 is a zone named XYZ, one hour behind UTC. Dates count seconds from the
  // start of 2001 in UTC, so 7 falls at 11:00:07 PM on the day before, and 3607 at 12:00:07 AM.
  // The setting stays in force for the rest of the process.
  setenv("TZ", "XYZ1", true);
  tzset();
  EXPECT_EQ(formatDate({7}, DateStyle::Short), "12/31/00, 11:00 PM");
  EXPECT_EQ(formatDate({3607}, DateStyle::ShortWithLongTime), "1/1/01, 12:00:07 AM XYZ");
  EXPECT_EQ(formatDate({7}, DateStyle::Medium), "Dec 31, 2000 at 11:00:07 PM");
}

}  // namespace
}  // namespace quodra::test
