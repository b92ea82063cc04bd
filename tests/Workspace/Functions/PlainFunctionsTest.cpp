/*
 * Exercises free functions that find applications, list library items, keep architecture choices
 * and build names, calling them directly against a registry that the fixture fills. Notes, which
 * claims documents, and Mail, which claims a URL scheme, are registered before a test body runs,
 * and the lookups are checked against the URLs of these two bundles. A test that needs more adds
 * it itself: another bundle, a scratch file, or library items written into a record. The
 * expectations keep failure and absence apart, since some functions fail with a status where
 * others return an empty optional.
 */
#include <quodra/Database/Bundles/QDBundle.h>
#include <quodra/Database/Strings.h>
#include <quodra/Platform/Process/CurrentProcess.h>
#include <quodra/Platform/Text/Unicode.h>
#include <quodra/Workspace/Functions/ApplicationLookup.h>
#include <quodra/Workspace/Functions/ApplicationURLs.h>
#include <quodra/Workspace/Functions/ArchitecturePreferences.h>
#include <quodra/Workspace/Functions/DatabaseFunctions.h>
#include <quodra/Workspace/Functions/ItemInformation.h>
#include <quodra/Workspace/Functions/LibraryItems.h>
#include <quodra/Workspace/Functions/RegistrationShortcuts.h>
#include <tests/Support/LocalRegistry.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

using testing::ElementsAre;
using testing::UnorderedElementsAre;

class PlainFunctions : public LocalRegistry {
 protected:
  // The second document type of Notes has a MIME type but no content type, so a lookup of
  // text/x-note can succeed only through the MIME claim.
  PlainFunctions()
      : notes(install(BundleBuilder::application("Notes")
                          .documentType("Text", {"public.plain-text"})
                          .documentType("Note", {}, {{"RBBundleTypeMIMETypes", Array{"text/x-note"}}}))),
        mail(install(BundleBuilder::application("Mail").urlScheme("mailto"), itemTypes::kSystem)) {}

  // Gives the record library items, as a system library has them.
  void giveLibraryItems(BundleUnit unit, std::optional<std::string> libraryPath,
                        const std::vector<std::string>& items) {
    // The strings are stored first, so the update itself only puts two references in the record.
    // Fold::No keeps their case, on which the case-sensitive prefix match below depends. Without a
    // library path the record gets an empty reference.
    QDDatabase& database = db();
    const ArrayID array = must(createStringArray(database, items, Fold::No));
    const StringRef path =
        libraryPath ? _QDDatabaseCreateStringForRBString(database, *libraryPath, Fold::No) : StringRef();
    must(updateBundle(database, unit, [&](QDBundleData& bundle) {
      bundle.libraryItems = array;
      bundle.libraryPath = path;
    }));
  }

  const InstalledBundle notes, mail;
};

// An absent list and an empty one both become an empty vector. A test that has to tell them apart
// compares the result with std::nullopt itself.
std::vector<std::string> pathsOf(const std::optional<std::vector<URL>>& urls) {
  std::vector<std::string> paths;
  for (const URL& url : urls.value_or(std::vector<URL>())) paths.push_back(url.string());
  return paths;
}

TEST_F(PlainFunctions, FindApplicationsByWhatTheyHandle) {
  const std::string letter = putFile("letter.txt", "Dear");
  EXPECT_EQ(must(QDGetApplicationForURL(URL::file(letter), kAllRoles)).path(), notes.url().path());
  // The scheme is in capitals here and in lower case in Mail's claim, so the match must ignore
  // case.
  EXPECT_EQ(must(QDGetApplicationForURL(*URL::parse("MAILTO:someone@example.com"), kAllRoles)).path(),
            mail.url().path());
  // An application opens itself unless a shell is asked for.
  EXPECT_EQ(must(QDGetApplicationForURL(mail.url(), Role::Viewer)).path(), mail.url().path());
  // A scheme that nobody claims is a search without a result; a URL without a scheme gives nothing
  // to search by and is a bad parameter.
  EXPECT_FAILS(QDGetApplicationForURL(*URL::parse("gopher://example.com"), kAllRoles), Status::NoRecord);
  EXPECT_FAILS(QDGetApplicationForURL(*URL::parse("no-scheme"), kAllRoles), Status::BadParameter);

  EXPECT_EQ(must(QDCopyApplicationForMIMEType("text/x-note", Role::Viewer)).path(), notes.url().path());
  EXPECT_FAILS(QDCopyApplicationForMIMEType("", kAllRoles), Status::BadParameter);

  // The name "NOTES" finds "Notes", so case does not count. With neither a name nor an identifier,
  // the number in the third call is not enough to search by.
  EXPECT_EQ(must(QDFindApplicationForInfo(0, std::nullopt, "NOTES")).path(), notes.url().path());
  EXPECT_EQ(must(QDFindApplicationForInfo(0, "com.example.mail", std::nullopt)).path(), mail.url().path());
  EXPECT_FAILS(QDFindApplicationForInfo(0x3F3F3F3F, std::nullopt, std::nullopt), Status::BadParameter);

  EXPECT_FAILS(_QDCopyApplicationURLsForItemURL(URL::file(letter), kAllRoles), Status::GenericFailure);
  EXPECT_FALSE(_QDCopyApplicationURLsForItemURL(URL::file(scratchPath("gone.txt")), kAllRoles));
  EXPECT_EQ(QDCopyApplicationURLsForURL(URL::file(letter), kAllRoles), std::nullopt);
}

TEST_F(PlainFunctions, ListApplicationsByTheirRecords) {
  // The second argument selects the flags to compare and the first gives the values that they must
  // have. With nothing selected both bundles match; Application selected but required to be clear
  // matches neither, and that is an absent list.
  const auto all = _QDCopyApplicationURLsWithInfoFlags({}, {});
  EXPECT_THAT(pathsOf(all), UnorderedElementsAre(notes.url().string(), mail.url().string()));
  EXPECT_EQ(_QDCopyApplicationURLsWithInfoFlags({}, ItemFlag::Application), std::nullopt);
  EXPECT_EQ(pathsOf(_QDCopyApplicationURLsWithInfoFlags(ItemFlag::Application, ItemFlag::Application)).size(), 2u);
  EXPECT_EQ(pathsOf(must(_QDCopyAllApplicationURLs())).size(), 2u);
  // The callback stops at the first record without accepting it. That is a success that holds no
  // list, hence must() around a comparison with std::nullopt.
  EXPECT_EQ(must(_QDCopyMatchingApplicationURLs([](BundleUnit, const QDBundleData&, bool& stop) {
              stop = true;
              return false;
            })),
            std::nullopt);

  // A placeholder is found by its identifier as an installed application is. The identifier lookup
  // ignores case, as "COM.example.notes" shows.
  const InstalledBundle coming = install(BundleBuilder::application("Coming").placeholder());
  EXPECT_EQ(_QDCopyBundleURLWithIdentifier("COM.example.notes")->path(), notes.url().path());
  EXPECT_EQ(_QDCopyBundleURLWithIdentifier("com.example.coming")->path(), coming.url().path());
  EXPECT_EQ(_QDCopyBundleURLWithIdentifier("com.example.none"), std::nullopt);
}

TEST_F(PlainFunctions, PickLibraryItemsByTheStartAndEndOfTheirPaths) {
  // The two records cover both bases: items of Notes lie under its library path, those of Mail
  // directly under the bundle.
  giveLibraryItems(notes.unit, "Library/", {"LoginItems/Helper.app/", "LoginItems/notes.log", "Tools/Helper.app/"});
  giveLibraryItems(mail.unit, std::nullopt, {"Extras/Fetch.app"});
  const std::string library = notes.url().string() + "Library/";
  // Prefix and suffix are compared with the stored item, before the library path is put in front.
  // A directory's trailing slash does not count for the suffix: "LoginItems/Helper.app/" ends in
  // ".app", "LoginItems/notes.log" does not. Case counts, and a prefix that runs on past the item
  // does not match it.
  const struct {
    std::string_view prefix, suffix;
    std::vector<std::string> items;
  } cases[] = {
      {"", "", {library + "LoginItems/Helper.app/", library + "LoginItems/notes.log", library + "Tools/Helper.app/"}},
      {"LoginItems/", ".app", {library + "LoginItems/Helper.app/"}},
      {"loginitems/", "", {}},
      {"LoginItems/Helper.app/and/more", "", {}},
      {"", "Helper.app", {library + "LoginItems/Helper.app/", library + "Tools/Helper.app/"}},
  };
  for (const auto& [prefix, suffix, items] : cases)
    EXPECT_THAT(pathsOf(_QDCopyLibraryItemURLs(notes.url(), prefix, suffix)), testing::ElementsAreArray(items))
        << prefix << " " << suffix;

  // Without a bundle every application is searched; without a library path the bundle is the base.
  EXPECT_THAT(pathsOf(_QDCopyLibraryItemURLs(std::nullopt, "Extras/")),
              ElementsAre(mail.url().string() + "Extras/Fetch.app"));
  EXPECT_EQ(_QDCopyLibraryItemURLs(std::nullopt, "Nothing/"), std::nullopt);
}

TEST_F(PlainFunctions, KeepAnArchitectureChoicePerApplication) {
  const URL application = notes.url();
  EXPECT_FAILS(_QDCopyArchitecturePreferenceForApplicationURL(application), Status::NoValue);
  // The reads that follow need this stored choice, so a failure here ends the test.
  ASSERT_OK(_QDSetArchitecturePreferenceForApplicationURL(application, "i386"));
  EXPECT_EQ(must(_QDCopyArchitecturePreferenceForApplicationURL(application)), "i386");
  EXPECT_EQ(must(_QDCopyArchitecturePreferenceForApplicationURL(application, 0)), "i386");

  // Three refusals with different causes: a URL that is not a file's, a directory that is no
  // application, and an architecture name that is not accepted.
  EXPECT_FAILS(_QDCopyArchitecturePreferenceForApplicationURL(*URL::parse("https://example.com/Notes.app")),
               Status::BadParameter);
  EXPECT_FAILS(_QDCopyArchitecturePreferenceForApplicationURL(URL::file(putDirectory("Plain"), true)),
               Status::NotRegistrable);
  EXPECT_FAILS(_QDSetArchitecturePreferenceForApplicationURL(application, "sparc"), Status::BadParameter);
}

TEST_F(PlainFunctions, RegisterByURL) {
  // Without a path nothing can be registered, which is no success.
  EXPECT_FAILS(_QDRegisterPluginURL(*URL::parse("https://example.com/Share.appex")), Status::BadParameter);
  // The order matters: the second call finds no record only because the first removed it, and the
  // lookup by identifier confirms that.
  ASSERT_OK(_QDUnregisterURL(notes.url()));
  EXPECT_FAILS(_QDUnregisterURL(notes.url()), Status::NoRecord);
  EXPECT_EQ(_QDCopyBundleURLWithIdentifier("com.example.notes"), std::nullopt);
  // This test never creates the directory, and having nothing to unregister there still counts as
  // success.
  EXPECT_OK(_QDUnregisterPluginsInDirectory(URL::file(scratchPath("empty"), true)));
}

TEST_F(PlainFunctions, DescribeTheDatabaseAndNames) {
  // The name ends in the effective user ID, so user 501 gets one that ends in ".501" and different
  // users get different names.
  EXPECT_EQ(_QDCreateDatabaseChangeNotificationNameForCurrentUser(),
            format("com.zorvel.Quodra.DatabaseChange.%d", effectiveUserID()));
  const std::optional<std::vector<std::string>> packages = _QDCreatePackageExtensionsArray();
  ASSERT_TRUE(packages);
  EXPECT_THAT(*packages, testing::Contains("app"));
  EXPECT_EQ(_QDCopyKernelPackageExtensions(), packages);

  // The start is counted in UTF-16 units, just past the last dot: in "archive.tar.gz" that dot is
  // at 11, so 12. The seven letters of "ünïcødé" put its dot at 7, so 8, where UTF-8 bytes would
  // give 12. A leading dot, a dot at the end and a space after the dot all mean no extension,
  // which is a successful -1.
  const struct {
    std::string name;
    int32_t start;
  } names[] = {{"archive.tar.gz", 12}, {"plain", -1},      {".profile", -1}, {"ends.", -1},
               {"two words.x y", -1},  {"ünïcødé.txt", 8}, {"a/b.c", 4}};
  for (const auto& [name, start] : names) EXPECT_EQ(must(QDGetExtensionInfo(toUTF16(name))), start) << name;
}

}  // namespace
}  // namespace quodra::test
