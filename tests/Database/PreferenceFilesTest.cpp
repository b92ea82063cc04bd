/*
 * Checks the plain and the secure preference file, and the choices per application that are kept
 * in preferences. Most steps run in child processes, so what a later child reads must have come
 * from disk and not from another's memory. Signals between parent and children fix the order where
 * one process has to see another's change. Faults in file writing show that a failed save is not
 * announced and loses no settings.
 */
#include <quodra/Base/Defaults.h>
#include <quodra/Database/Preferences/ApplicationPreferences.h>
#include <quodra/Database/Preferences/PreferenceFiles.h>
#include <quodra/Platform/Notifications/SystemNotifications.h>
#include <tests/Support/ChildProcess.h>
#include <tests/Support/Daemon.h>
#include <tests/Support/FileFault.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

// The system's own users have no preference files, and anyone but the device's owner counts as sandboxed.
ChildOptions ordinaryUser() {
  // Without root the child can run as the current user. As root, the device is handed to another
  // user first and the child runs as that user.
  if (::geteuid() != 0) return {};
  giveDeviceTo(kOtherUser);
  return asUser();
}

std::string plainPath() { return _QDDefaults::sharedInstance().preferencesFileURL()->path(); }
std::string securePath() { return _QDDefaults::sharedInstance().securePeferencesFileURL()->path(); }

// The value is copied inside the callback; a key that isn't there gives a value whose exists() is
// false.
Value secureValue(std::string_view key) {
  Value value;
  _QDWithSecurePreferences([&](const Dictionary& contents) { value = contents[key]; });
  return value;
}

void setSecureValue(std::string_view key, const Value& value) {
  _QDWithMutableSecurePreferences([&](Dictionary& contents) { contents.set(key, value); });
}

TEST(PreferenceFiles, OnlyASavedChangeIsAnnouncedAndSeenElsewhere) {
  ChildProcess host(ordinaryUser(), [] {
    const Daemon platformd("platformd");
    parent().signal();
    parent().wait();
  });
  // Returns once the daemon is running, so it is up before the other children start.
  host.wait();
  ChildProcess reader(ordinaryUser(), [] {
    // Reading before the change makes this process load the preferences early, so it must notice
    // later that they were changed elsewhere.
    EXPECT_FALSE(secureValue("key").exists());
    parent().signal();
    parent().wait();
    EXPECT_EQ(secureValue("key"), "saved");
  });
  reader.wait();
  runInChild(ordinaryUser(), [] {
    NotificationCheck posts(_QDDefaults::preferencesFileChangeNotificationName());
    setSecureValue("key", "saved");
    EXPECT_TRUE(posts.changed());
    // Neither setting the same value again nor a change whose write fails may be announced; the
    // check at the end covers both.
    setSecureValue("key", "saved");
    const FileFault fault(1);
    setSecureValue("key", "lost");
    EXPECT_FALSE(posts.changed());
  });
  // The writer has finished by now, so the reader must find the last value that was saved and not
  // the lost one.
  reader.signal();
  reader.join();
}

TEST(PreferenceFiles, HandlersLeaveThePlainFileOnlyOnceTheSecureOneHasThem) {
  runInChild(ordinaryUser(), [] {
    putPropertyList(plainPath(), {{"QDHandlers", Array{"handler"}}, {"other", 1}});
    const FileFault fault(WriteOperation::Rename);
    // Merely reading the secure preferences moves the handlers over, so the result isn't needed.
    // The rename fails, so the plain file must keep both of its keys.
    secureValue("QDHandlers");
    EXPECT_TRUE(fault.fired());
    EXPECT_EQ(must(readDictionaryFile(plainPath())).size(), 2u);
  });
  // Nothing fails in this new process, so the move is completed and the plain file keeps just the
  // other key.
  runInChild(ordinaryUser(), [] {
    EXPECT_EQ(secureValue("QDHandlers"), Value(Array{"handler"}));
    EXPECT_EQ(must(readDictionaryFile(plainPath())), (Dictionary{{"other", 1}}));
  });
}

TEST(PreferenceFiles, WithoutPersistenceChangesStayInMemory) {
  runInChild({.environment = {"QD_NO_PERSISTENT_PREFS=1"}}, [] {
    setSecureValue("key", 1);
    EXPECT_EQ(secureValue("key"), 1);
    EXPECT_FALSE(fileExists(securePath()));
  });
}

constexpr auto getArchitecture = _QDPrefsGetApplicationArchitectureForCPUArchitecture;
constexpr auto setArchitecture = _QDPrefsSetApplicationArchitectureForCPUArchitecture;

FSNode nodeAt(const std::string& path) { return must(FSNode::createWithFileSystemRepresentation(path)); }

TEST(ApplicationPreferences, EachCopyKeepsItsOwnChoicesAcrossProcesses) {
  const std::string one = putDirectory("One.app");
  const std::string two = putDirectory("Two.app");
  runInChild(
      ordinaryUser(),
      [](std::string first, std::string second) {
        // A choice must suit the processor: i386 is refused for arm64 and arm64 for x86_64, while
        // x86_64 takes both x86_64 and i386.
        EXPECT_FAILS(setArchitecture("app", nodeAt(first), "arm64", "i386"), Status::BadParameter);
        EXPECT_FAILS(setArchitecture("app", nodeAt(first), "x86_64", "arm64"), Status::BadParameter);
        EXPECT_FAILS(_QDPrefsSetApplicationCapabilityIsDisabled(ApplicationCapability{3}, "", URL::file(first), {}),
                     Status::BadParameter);
        EXPECT_OK(setArchitecture("app", nodeAt(first), "x86_64", "x86_64"));
        // Both copies use the identifier "app", so only their nodes keep the choices apart. The
        // next line changes the first copy's choice and must leave this one alone.
        EXPECT_OK(setArchitecture("app", nodeAt(second), "x86_64", "x86_64"));
        EXPECT_OK(setArchitecture("app", nodeAt(first), "x86_64", "i386"));
        EXPECT_OK(_QDPrefsSetApplicationCapabilityIsDisabled(ApplicationCapability::Idle, "", URL::file(first),
                                                             {false, true}));
        // Choosing what is already chosen must write nothing, so a fault on the first operation
        // doesn't fire.
        const FileFault anyWrite(1);
        EXPECT_OK(setArchitecture("app", nodeAt(first), "x86_64", "i386"));
        EXPECT_FALSE(anyWrite.fired());
      },
      one, two);

  runInChild(
      ordinaryUser(),
      [](std::string first, std::string second) {
        // The stored i386 is reported only with kPrefsStateDefault, while the second copy's x86_64
        // is answered without it.
        EXPECT_FAILS(getArchitecture("app", nodeAt(first), "x86_64", 0), Status::NoValue);
        EXPECT_EQ(must(getArchitecture("app", nodeAt(first), "x86_64", kPrefsStateDefault)), "i386");
        EXPECT_EQ(must(getArchitecture("app", nodeAt(second), "x86_64", 0)), "x86_64");
        EXPECT_FAILS(getArchitecture("app", nodeAt(first), "i386", 0), Status::NoValue);
        EXPECT_EQ(must(_QDPrefsGetApplicationCapabilityIsDisabled(ApplicationCapability::Idle, "", URL::file(first))),
                  (CapabilitySwitches{false, true}));
        EXPECT_FAILS(_QDPrefsGetApplicationCapabilityIsDisabled(ApplicationCapability::Idle, "", URL::file(second)),
                     Status::NoValue);

        // An empty choice removes the entry. After the last copy the identifier goes too, which
        // leaves an empty dictionary and not an empty list under "app".
        for (const std::string& path : {first, second})
          EXPECT_OK(setArchitecture("app", nodeAt(path), "x86_64", std::nullopt));
        EXPECT_EQ(must(readDictionaryFile(plainPath()))["QDArchitecturesForX86_64v2"], Value(Dictionary()));
      },
      one, two);
}

TEST(ApplicationPreferences, MalformedPairsNeitherAnswerNorGetInTheWay) {
  const std::string path = putDirectory("One.app");
  const FSNode node = nodeAt(path);
  const Value bookmark = must(node.bookmarkData());
  _QDWithMutableInsecurePreferences([&](Dictionary& contents) {
    // The list is read as pairs of bookmark and value. Here the first pair has no bookmark, the
    // second an architecture that isn't accepted, and the last bookmark has no value, so nothing
    // answers.
    contents.set("QDArchitecturesForI386v2", Dictionary{{"app", Array{1, "i386", bookmark, "ppc", bookmark}}});
    // "yes" is not a boolean, so the first pair is passed over and the second answers. Its single
    // true sets the first switch and leaves the second false.
    contents.set("QDLaunchIsDisabled", Dictionary{{"app", Array{bookmark, "yes", bookmark, true}}});
  });
  EXPECT_EQ(must(_QDPrefsGetApplicationCapabilityIsDisabled(ApplicationCapability::Launch, "app", URL::file(path))),
            (CapabilitySwitches{true, false}));
  EXPECT_FAILS(getArchitecture("app", node, "i386", kPrefsStateDefault), Status::NoValue);
  // The malformed list must not stop a new choice from being stored and found.
  EXPECT_OK(setArchitecture("app", node, "i386", "i386"));
  EXPECT_EQ(must(getArchitecture("app", node, "i386", kPrefsStateDefault)), "i386");
}

}  // namespace
}  // namespace quodra::test
