/*
 * Installs and uninstalls packages made by BundleBuilder and checks what is then on the device:
 * containers, records, data folders, log lines and the profiles in the executables. Short helpers
 * wrap the shared installer and read its results back from disk. The last fixture stamps the parts
 * of a package with its version, disturbs one write after another during a change, and requires
 * that one whole version, or none, is there afterwards. Its two tests differ in what follows the
 * first failed write.
 */
#include <quodra/Platform/Device/Containers.h>
#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/FileTree.h>
#include <quodra/Platform/Installer/Grants.h>
#include <quodra/Platform/Installer/InstalledItems.h>
#include <quodra/Platform/Installer/Installer.h>
#include <quodra/Platform/Process/ProcessIdentity.h>
#include <tests/Support/BundleBuilder.h>
#include <tests/Support/ChildProcess.h>
#include <tests/Support/FileFault.h>
#include <tests/Support/LogCapture.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using Strings = std::vector<std::string>;

const std::string kNotes = "com.example.notes";
const Dictionary kAsPlaceholder{{QDPackageTypeKey, QDPackageTypePlaceholder}};

BundleBuilder notes() { return BundleBuilder::application("Notes"); }
BundleBuilder plugIn(std::string_view name) { return BundleBuilder::plugin(name, "com.example.sharing"); }

// Reports of progress are dropped. Where no requester is named, the identity of the current
// process is taken anew at the call.
Result<Dictionary> install(const std::string& package, const Dictionary& options = {},
                           const ProcessIdentity& requester = *ProcessIdentity::current()) {
  return Installer::shared().install(package, options, requester, [](const Dictionary&) {});
}

Result<Dictionary> uninstall(const std::string& identifier, const Dictionary& options = {}) {
  return Installer::shared().uninstall(identifier, options, [](const Dictionary&) {});
}

// A folder that cannot be listed counts as empty, so a missing one also passes as having no
// entries.
Strings namesIn(const std::string& folder) { return listDirectory(folder).value_or(Strings()); }
Strings containers() { return namesIn(devicePath(kBundleContainersDirectory)); }
std::string dataOf(ContainerClass kind, const std::string& identifier) {
  return must(userContainerLocation(kind, identifier));
}
// A missing or unreadable record becomes an empty dictionary, which the tests take to mean that
// nothing is installed.
Dictionary recordOf(const std::string& identifier) {
  return readApplicationRecord(must(bundleContainerPath(identifier))).value_or(Dictionary());
}
std::string pathOf(const std::string& identifier) {
  return recordOf(identifier)[itemKeys::kPath].copyString().value_or("");
}

// Writes the whole settings file, so a later call replaces what an earlier one allowed. Entries
// under "*" hold for every application, the others for the identifier they are listed under.
void allowEntitlements(const Dictionary& allowed, const Array& systemApplications = {}) {
  putPropertyList(devicePath(kDeviceSettingsPath),
                  {{kAllowedEntitlementsSetting, allowed}, {kSystemApplicationsSetting, systemApplications}});
}

TEST(DeviceInstaller, GrantsOnlyWhatTheDeviceAllows) {
  // An entitlement has to be both allowed and asked for. "anybody" comes in through "*" and
  // "notes" through the application's own entry, "nobody" is not allowed, and "unasked" is allowed
  // but not requested.
  allowEntitlements({{"*", Array{"anybody", "application-identifier"}}, {kNotes, Array{"notes", "unasked"}}},
                    {"com.example.clock"});
  BundleBuilder greedy = notes();
  greedy.entitlement("anybody").entitlement("notes").entitlement("nobody");
  // Two claims that the package may not decide for itself. The identifier granted is the
  // application's own, and the type stays "User" because the settings do not list it as a system
  // application.
  greedy.entitlement("application-identifier", "com.example.bank").set("ApplicationType", "System");
  // The plug-in asks for "notes" too, but that is allowed for com.example.notes and not for
  // com.example.notes.share, so it gets no more than its own identifier.
  const BuiltBundle package = greedy.plugin(plugIn("Share").entitlement("notes")).putIn();
  // Write permission for group and others must not survive the installation: 0777 becomes 0755.
  must(setFileMode(package.path + "/Notes", 0777));
  ASSERT_OK(install(package.path));

  const std::optional<Profile> profile = must(readProfile(pathOf(kNotes) + "/Notes"));
  const Profile expected{.entitlements = {{"anybody", true}, {"notes", true}, {"application-identifier", kNotes}},
                         .sandbox = Sandbox{.container = dataOf(ContainerClass::Application, kNotes)}};
  EXPECT_EQ(profile, expected);
  EXPECT_EQ(recordOf(kNotes)[itemKeys::kEntitlements], Value(expected.entitlements));
  EXPECT_EQ(recordOf(kNotes)[itemKeys::kApplicationType], "User");
  EXPECT_EQ(must(fileStatus(pathOf(kNotes) + "/Notes")).st_mode & 0777, 0755u);
  EXPECT_EQ(must(readProfile(pathOf(kNotes) + "/PlugIns/Share.appex/Share"))->entitlements,
            Dictionary({{"application-identifier", kNotes + ".share"}}));

  ASSERT_OK(install(BundleBuilder::application("Clock").putIn().path));
  EXPECT_EQ(recordOf("com.example.clock")[itemKeys::kApplicationType], "System");

  // Ten letters and a dot already stand before com.example.bank in this identifier. It is not
  // granted as it stands: ten dashes and a dot go in front, while com.example.notes above is
  // granted unchanged.
  const std::string impostor = "ABCDEFGHIJ.com.example.bank";
  ASSERT_OK(install(notes().identifier(impostor).putIn().path));
  EXPECT_EQ(recordOf(impostor)[itemKeys::kEntitlements]["application-identifier"], "----------." + impostor);
}

TEST(DeviceInstaller, RefusesABadPackageAndChangesNothing) {
  // One application ships with the device and one is installed, so that the last cases below have
  // something to clash with.
  BundleBuilder::application("Mail").putShipped();
  ASSERT_OK(install(BundleBuilder::application("Maps").putIn().path));
  int count = 0;
  // A numbered folder for each package keeps the many bundles named Notes.app from overwriting one
  // another.
  const auto put = [&](const BundleBuilder& bundle) { return bundle.putIn(std::to_string(++count)).path; };
  // Adds the file to a fresh package, or replaces the one of that name, and answers the path of
  // the package. The name must not contain a folder, since one component is cut off again.
  const auto withFile = [&](const std::string& name, std::string_view contents) {
    return std::string(deletingLastPathComponent(putFile(put(notes()) + "/" + name, contents)));
  };
  const auto withLink = [&](const std::string& target) {
    return std::string(deletingLastPathComponent(putLink(put(notes()) + "/Link", target)));
  };

  const struct {
    std::string package;
    Errno error;
    std::string text;
  } cases[] = {
      {scratchPath("Missing.app"), Errno::NoSuchFile, "cannot be copied"},
      {putFile("File.app"), Errno::InvalidArgument, "bundle folder"},
      {put(BundleBuilder("Kit.framework")), Errno::InvalidArgument, "bundle folder"},
      {withFile("Info.plist", "junk"), Errno::InvalidArgument, "Notes.app/Info.plist cannot be read"},
      {withFile("Info.plist", "<plist>\n<dict>\n<key>A</string>\n</dict>\n</plist>"), Errno::InvalidArgument,
       "Notes.app/Info.plist cannot be read: Line 3"},
      {withFile("Info.plist", "<plist><dict/></plist>"), Errno::InvalidArgument,
       "has no Info.plist with a bundle identifier"},
      {put(notes().identifier("../escape")), Errno::InvalidArgument, "cannot be the identifier"},
      {put(notes().identifier(".work-1")), Errno::InvalidArgument, "cannot be the identifier"},
      {put(notes().withoutExecutable()), Errno::InvalidArgument,
       "Notes.app has no executable: it holds no file Notes, which RBBundleExecutable names."},
      {put(notes().withoutExecutable().set("RBBundleExecutable", Value())), Errno::InvalidArgument,
       "Notes.app has no executable: its Info.plist names none in RBBundleExecutable, and it holds no file Notes."},
      {withFile("Entitlements.plist", "junk"), Errno::InvalidArgument, "Entitlements.plist"},
      {withLink("/etc/passwd"), Errno::InvalidArgument, "leads out"},
      {withLink("../../com.example.maps"), Errno::InvalidArgument, "leads out"},
      {put(notes().plugin(plugIn("Share").identifier("com.example.maps.share"))), Errno::InvalidArgument, "begin with"},
      {put(notes().identifier("com.example.MAIL")), Errno::Exists, "ships with the device"},
      {put(notes().identifier("com.example.MAPS")), Errno::Exists, "beside"},
  };
  for (const auto& [package, error, text] : cases) {
    SCOPED_TRACE(package);
    const Result<Dictionary> result = install(package);
    // An assertion, because the next line reads the error, which a successful result does not
    // have.
    ASSERT_TRUE(failedWith(result, error));
    EXPECT_THAT(result.error().localizedDescription(), HasSubstr(text));
    // Looked at after each refusal, so that a container left behind is blamed on the case that
    // made it.
    EXPECT_THAT(containers(), ElementsAre("com.example.maps"));
  }
  EXPECT_FAILS(uninstall("com.example.mail"), Errno::NotPermitted);
}

// It is what the package asks for, so it installs; but the first open would fail with no word of why.
TEST(DeviceInstaller, SaysWhenTheExecutableCannotBeStarted) {
  const BuiltBundle package = notes().putIn();
  {
    // The control run: with its permissions as built, the executable gives no warning. This
    // capture ends with the block and cannot mix with the next one.
    const LogCapture log;
    ASSERT_OK(install(package.path));
    EXPECT_FALSE(log.contains("execute permission")) << log.text();
  }
  must(setFileMode(package.path + "/Notes", kSharedFileMode));
  const LogCapture log;
  ASSERT_OK(install(package.path));
  EXPECT_TRUE(log.contains("The executable Notes.app/Notes has no execute permission")) << log.text();
}

TEST(DeviceInstaller, CopiesOnlyWhatTheRequesterMayRead) {
  const BuiltBundle package = notes().file("Secret", "x").putIn();
  // Another user and group, without a sandbox. What this requester may read is decided by the
  // modes of the files.
  const ProcessIdentity stranger({}, {kOtherUser, kOtherUser}, std::nullopt, {});
  // The credentials of this process, but inside a sandbox that has been granted nothing.
  const ProcessIdentity sandboxed({}, ProcessIdentity::current()->credentials(), std::nullopt, {.sandbox = Sandbox{}});
  // The same user may read the files, so it is the sandbox that refuses.
  EXPECT_FAILS(install(package.path, {}, sandboxed), Errno::AccessDenied);
  EXPECT_OK(install(package.path, {}, stranger));
  // The installer's own process owns this file and could read it. The copy has to fail because the
  // requester could not.
  must(setFileMode(package.path + "/Secret", kPrivateFileMode));
  EXPECT_FAILS(install(package.path, {}, stranger), Errno::AccessDenied);
}

TEST(DeviceInstaller, KeepsDataAndMetadataUntilTheirOwnerGoes) {
  const std::string metadata(asText(must(writePropertyList(Dictionary{{"itemId", 7}}, PropertyListFormat::XML))));
  ASSERT_OK(install(notes().file(kStoreMetadataFile, metadata).plugin(plugIn("A")).plugin(plugIn("B")).putIn().path));
  const std::string document = putFile(dataOf(ContainerClass::Application, kNotes) + "/Documents/Diary");
  // The identifier serves only to get a location, whose parent is the folder that holds the data
  // of the plug-ins.
  const std::string plugInData = std::string(deletingLastPathComponent(dataOf(ContainerClass::PlugIn, "any")));
  const time_t firstDate = must(fileStatus(pathOf(kNotes))).st_mtime;

  // This version has no plug-in A and carries no store metadata. The data of A goes, and the data
  // of the application and of B stays.
  ASSERT_OK(install(notes().plugin(plugIn("B")).putIn().path));
  EXPECT_TRUE(fileExists(document));
  EXPECT_THAT(namesIn(plugInData), ElementsAre(kNotes + ".b"));
  // st_mtime counts whole seconds, so two installations within the same second pass only if the
  // second one gets a later date.
  EXPECT_GT(must(fileStatus(pathOf(kNotes))).st_mtime, firstDate);

  // The placeholder contains no plug-in, yet the data of B outlives it, unlike that of A above. A
  // downgrade keeps what the application will need when it returns.
  ASSERT_OK(install(notes().putIn().path, {{QDPackageTypeKey, "Placeholder"}, {QDDowngradeToPlaceholderKey, true}}));
  EXPECT_TRUE(fileExists(document));
  EXPECT_THAT(namesIn(plugInData), ElementsAre(kNotes + ".b"));
  // Reading succeeds and finds no profile, which is different from a failed read.
  EXPECT_EQ(must(readProfile(pathOf(kNotes) + "/Notes")), std::nullopt);

  ASSERT_OK(install(notes().plugin(plugIn("B")).putIn().path));
  // The metadata came with the first package, and none of the three after it had any. It was
  // carried over through the placeholder as well.
  EXPECT_EQ(contentsOf(appendingPathComponent(must(bundleContainerPath(kNotes)), kStoreMetadataFile)), metadata);
  ASSERT_OK(uninstall(kNotes));
  EXPECT_FALSE(fileExists(document));
  EXPECT_THAT(namesIn(plugInData), IsEmpty());
  EXPECT_THAT(containers(), IsEmpty());
}

TEST(DeviceInstaller, UninstallOptionsChooseBetweenPlaceholderAndApplication) {
  const std::string package = notes().putIn().path;
  // Names what is installed. The parallel placeholder is looked for first, because the record then
  // describes the application itself.
  const auto state = []() -> std::string {
    const Dictionary record = recordOf(kNotes);
    if (record.empty()) return "";
    if (record.contains(itemKeys::kParallelPlaceholderPath)) return "app placeholder";
    return record[itemKeys::kIsPlaceholder].isTrue() ? "placeholder" : "app";
  };
  const std::string before[] = {"app", "placeholder", "app placeholder"};
  // The three results follow the order of before. "none" is no known option and acts like a plain
  // uninstall, which removes everything. The option for the parallel placeholder touches just the
  // third state, where the application stays.
  const std::pair<std::string_view, Strings> cases[] = {
      {"none", {"", "", ""}},
      {QDUninstallPlaceholdersOnlyKey, {"app", "", "app"}},
      {QDUninstallParallelPlaceholderKey, {"app", "placeholder", "app"}},
      {QDParallelPlaceholderOnlyIfExistsKey, {"", "", "app"}},
  };
  for (const auto& [option, after] : cases) {
    for (size_t i = 0; i < std::size(before); ++i) {
      SCOPED_TRACE(format("%@ on %@", option, before[i]));
      // Clears what the last round left. It has to succeed even when nothing is installed.
      must(uninstall(kNotes));
      // "app placeholder" meets both conditions, so the application is installed first and the
      // placeholder then goes beside it.
      if (before[i].starts_with("app")) must(install(package));
      if (before[i].ends_with("placeholder")) must(install(package, kAsPlaceholder));
      ASSERT_EQ(state(), before[i]);
      // The answer is an empty dictionary exactly when the uninstall changed nothing.
      EXPECT_EQ(must(uninstall(kNotes, {{option, true}})).empty(), after[i] == before[i]);
      EXPECT_EQ(state(), after[i]);
    }
  }
}

// Every part of a version says which one it is, so that a mixture shows.
class InterruptedInstaller : public testing::Test {
 protected:
  // Lets every bundle keep its "version" entitlement, without which the installed profile could
  // not tell the versions apart.
  InterruptedInstaller() { allowEntitlements({{"*", Array{"version"}}}); }

  // The version goes into the bundle, its entitlement and the name of its plug-in, so version 1
  // holds V1.appex and version 2 holds V2.appex.
  static std::string package(const std::string& version) {
    return notes().version(version).entitlement("version", version).plugin(plugIn("V" + version)).putIn(version).path;
  }

  // Takes the version from the entitlements file in the installed bundle and requires the record,
  // the profile of the executable and the plug-in to agree. A container that exists is expected to
  // be complete, and the reads through must() rely on that.
  static std::string wholeVersion() {
    if (!fileExists(must(bundleContainerPath(kNotes)))) return "none";
    const std::string path = pathOf(kNotes);
    const std::string version = *must(readDictionaryFile(path + "/Entitlements.plist"))["version"].string();
    EXPECT_EQ(recordOf(kNotes)[itemKeys::kEntitlements]["version"], version);
    // A missing profile turns into an empty one, so it fails the comparison instead of being
    // dereferenced.
    EXPECT_EQ(must(readProfile(path + "/Notes")).value_or(Profile()).entitlements["version"], version);
    EXPECT_TRUE(must(readProfile(format("%@/PlugIns/V%@.appex/V%@", path, version, version))));
    return version;
  }

  // The application's data folder has to exist exactly while the application does, and a plug-in's
  // only for the version installed. "none" equals neither "1" nor "2", so both plug-in folders
  // must then be gone.
  static void expectNoLeftovers(const std::string& version) {
    const bool isThere = version != "none";
    EXPECT_EQ(containers(), isThere ? Strings{kNotes} : Strings());
    EXPECT_EQ(directoryExists(dataOf(ContainerClass::Application, kNotes)), isThere);
    for (const std::string each : {"1", "2"})
      EXPECT_EQ(directoryExists(dataOf(ContainerClass::PlugIn, kNotes + ".v" + each)), each == version);
  }

  // To the package, or to nothing.
  static Result<> change(const std::string& target) {
    // Both calls answer a dictionary. status() keeps whether it worked and drops the rest.
    return (target.empty() ? uninstall(kNotes) : install(target)).status();
  }

  // `attempt` disturbs the n-th write of a change, and answers whether there was one.
  static void disturbEveryWrite(FunctionRef<bool(const std::string& target, const std::string& to, int n)> attempt) {
    // Both packages are built here, before any fault is active, and serve for all rounds.
    const std::map<std::string, std::string> targets{{"none", ""}, {"1", package("1")}, {"2", package("2")}};
    // Each change starts where the one before it ends, so the three cover a first installation, an
    // update and a removal.
    const std::pair<std::string, std::string> changes[] = {{"none", "1"}, {"1", "2"}, {"2", "none"}};
    for (const auto& [from, to] : changes) {
      // Stops at the first failure. Later rounds would start from a broken state, and if the
      // change kept failing the loop might not end.
      for (int n = 1; !HasFailure(); ++n) {
        SCOPED_TRACE(format("from %@ to %@, write %d", from, to, n));
        // A disturbed change may have gone through all the same. The starting version is restored
        // only then, with no fault active.
        if (wholeVersion() != from) must(change(targets.at(from)));
        const bool wasDisturbed = attempt(targets.at(to), to, n);
        // Read before the cleanup, since what is there must be whole without its help. The cleanup
        // then has to leave that same version in place.
        const std::string version = wholeVersion();
        EXPECT_THAT(version, testing::AnyOf(from, to));
        Installer::shared().removeLeftovers();
        expectNoLeftovers(version);
        // With no write left to disturb, the change has run to its end, and n has covered all its
        // writes.
        if (!wasDisturbed) break;
      }
    }
  }
};

TEST_F(InterruptedInstaller, AFailingDiskLeavesTheVersionThatTheAnswerSays) {
  disturbEveryWrite([](const std::string& target, const std::string& to, int n) {
    // One write reports a full disk. The installer is still running and can undo its work, so its
    // answer has to match what is on disk: success for the new version, an error for the old.
    const FileFault fault(n, ENOSPC);
    const Result<> changed = change(target);
    EXPECT_EQ(changed.has_value(), wholeVersion() == to);
    return fault.fired();
  });
}

TEST_F(InterruptedInstaller, ACrashLeavesTheOldVersionOrTheNew) {
  // From the n-th write on nothing reaches the disk, which is all that a crash means to it.
  struct Crash final : FileFaultInjector {
    // With remaining at 3, two writes pass, and the third and all after it fail. That includes the
    // writes of any attempt to clean up.
    int errnoFor(WriteOperation) override { return --remaining <= 0 ? EIO : 0; }
    int remaining = 0;
  };
  disturbEveryWrite([](const std::string& target, const std::string&, int n) {
    Crash crash;
    crash.remaining = n;
    setFileFaultInjector(&crash);
    // A crashed process gives no answer, so none is checked. Only the state on disk counts.
    change(target).ignore();
    // Has to come before the return: the object is a local, and the checks that follow need a disk
    // that accepts writes again.
    setFileFaultInjector(nullptr);
    // At 0 or below, the n-th write was reached. A change of four writes with n at 5 ends at 1,
    // which tells the loop that it ran undisturbed.
    return crash.remaining <= 0;
  });
}

}  // namespace
}  // namespace quodra::test
