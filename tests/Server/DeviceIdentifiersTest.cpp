/*
 * Asks the daemon for vendor and advertising identifiers, often from child processes that run as a
 * given application, with given rights or as another user, and checks who shares an identifier,
 * who is refused and what outlasts a restart. The file at identifiersPath() is the state behind
 * these answers. Tests of its format put it in place before they start the device, because the
 * daemon reads it from there. Writes to it are put off, so its content is polled for and not read
 * once after a request.
 */
#include <filesystem>

#include <quodra/Base/Entitlements.h>
#include <quodra/Platform/Device/DeviceManagement.h>
#include <quodra/Platform/Device/UnlockState.h>
#include <quodra/Platform/Notifications/SystemNotifications.h>
#include <quodra/Server/Identifiers/DeviceIdentifierCache.h>
#include <quodra/Workspace/Registration/ApplicationRemoval.h>
#include <tests/Server/Registry.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

std::string identifiersPath() { return _QDDefaults::sharedInstance().identifiersFileURL()->path(); }

// The answer depends on which program asks, so a child running from the bundle asks and sends back
// what it got, including no identifier at all.
std::optional<UUID> vendorIdentifierOf(const BuiltBundle& bundle) {
  ChildProcess child(runningFrom(bundle), [] { parent().send(workspace().deviceIdentifierForVendor()); });
  return child.receive<std::optional<UUID>>();
}

// A connection to a daemon that has gone fails once.
UUID ownIdentifier() {
  std::optional<UUID> identifier;
  // The assignment is part of the condition, so the value returned is the one that ended the wait.
  // If none ever comes, value() throws and the test ends there.
  EXPECT_TRUE(eventually([&] { return (identifier = workspace().deviceIdentifierForVendor()).has_value(); }));
  return identifier.value();
}

// Without this the advertising identifier is the null UUID, as the test of missing consent below
// shows, and comparing two of them would prove nothing.
void allowTracking() { must(applyRestrictions("test", {{restrictionKeys::kForceLimitedAdTracking, false}})); }

TEST(DeviceIdentifiers, AreSharedWithinAVendorAndSurviveARestart) {
  allowTracking();
  // Notes, its plugin and Draw share the vendor com.example. Beta has the same prefix but gets an
  // identifier of its own, and Game belongs to another vendor.
  RunningDevice device({appWithPlugin("Notes"), app("Draw"), app("Beta").entitlement("beta-reports-active"),
                        app("Game").identifier("org.example.game")});
  const BuiltBundle& notes = device.bundle("com.example.notes");
  const UUID shared = vendorIdentifierOf(notes).value();
  EXPECT_EQ(vendorIdentifierOf(notes.plugins.front()), shared);
  EXPECT_EQ(vendorIdentifierOf(device.bundle("com.example.draw")), shared);
  const UUID own = ownIdentifier();
  const UUID advertising = workspace().deviceIdentifierForAdvertising().value();
  // Six different members, one of them the null UUID, mean that none of the five identifiers is
  // null or equal to another.
  EXPECT_EQ((std::set{UUID(), shared, own, advertising, vendorIdentifierOf(device.bundle("com.example.beta")).value(),
                      vendorIdentifierOf(device.bundle("org.example.game")).value()})
                .size(),
            6u);

  // Well within the time for which a write is put off.
  postSystemNotification("ZorvelLanguagePreferencesChangedNotification");
  // The daemon leaves by itself here, and must save what it had put off before it does, or the
  // identifiers below would differ after the restart.
  EXPECT_EQ(device.qdd().waitForExit(), 0);
  device.restartRegistry();
  EXPECT_EQ(vendorIdentifierOf(notes), shared);
  EXPECT_EQ(ownIdentifier(), own);
  EXPECT_EQ(workspace().deviceIdentifierForAdvertising(), advertising);
}

TEST(DeviceIdentifiers, GoWithTheLastApplicationOfTheirVendor) {
  RunningDevice device({app("Notes"), app("Draw")});
  const Dictionary rights{{kAllowedInstallerSPIEntitlement, Array{"UninstallForQuodra"}},
                          {kQDDeviceIDForVendorEntitlement, true}};
  // Only its installation has told the daemon of Draw.
  const UUID first = vendorIdentifierOf(device.bundle("com.example.notes")).value();
  runInChild(
      entitled(rights),
      [](UUID before) {
        // Asks in the name of the vendor and of a made-up application, and gets the stored
        // identifier as long as the vendor has one.
        const auto identifier = [] {
          return workspace().createDeviceIdentifierWithVendorName("BundleID:com.example", "com.example.probe");
        };
        const auto uninstall = [](const std::string& application) {
          // Takes back the made-up application that identifier() named, so that it cannot keep the
          // vendor alive once the installed ones are gone.
          workspace().removeDeviceIdentifierForVendorName("BundleID:com.example", "com.example.probe");
          EXPECT_OK(_QDUnregisterAppWithBundleID(application, PlaceholdersOnly::No).result);
        };
        uninstall("com.example.notes");
        // Draw still belongs to the vendor, so the identifier stays. Once Draw goes too, the next
        // request makes a new one.
        EXPECT_EQ(identifier(), before);
        uninstall("com.example.draw");
        EXPECT_NE(identifier().value(), before);
      },
      first);
}

TEST(DeviceIdentifiers, OfOthersTakeARight) {
  allowTracking();
  RunningDevice device({app("Notes")});
  const BuiltBundle& notes = device.bundle("com.example.notes");
  const std::optional<UUID> vendor = vendorIdentifierOf(notes);
  const std::optional<UUID> advertising = workspace().deviceIdentifierForAdvertising();

  EXPECT_EQ(workspace().createDeviceIdentifierWithVendorName("BundleID:com.example", notes.identifier), std::nullopt);
  workspace().removeDeviceIdentifierForVendorName("BundleID:com.example", notes.identifier);
  // A send brings no refusal back, so what shows that the request had no effect is that the
  // identifiers below are unchanged.
  must(_QDDDeviceIdentifierService.send(messages::clearAllIdentifiersOfType, DeviceIdentifierType::Vendor));
  workspace().clearAdvertisingIdentifier();
  EXPECT_EQ(workspace().deviceIdentifierForAdvertising(), advertising);
  EXPECT_EQ(vendorIdentifierOf(notes), vendor);

  // One entitlement opens both identifiers of another application through its proxy, and they
  // equal what the application itself is given.
  runInChild(
      entitled({{kQDDeviceIDForVendorEntitlement, true}}),
      [](std::optional<UUID> ofVendor, std::optional<UUID> ofDevice) {
        const auto proxy = QDApplicationProxy::applicationProxyForIdentifier("com.example.notes");
        EXPECT_EQ(proxy->deviceIdentifierForVendor(), ofVendor);
        EXPECT_EQ(proxy->deviceIdentifierForAdvertising(), ofDevice);
      },
      vendor, advertising);

  // Clearing is the first that this daemon hears of the stored identifier.
  device.restartRegistry();
  runInChild(
      sandboxed({{kQDClearAdvertisingIdentifierEntitlement, true}}),
      [](std::optional<UUID> before) {
        workspace().clearAdvertisingIdentifier();
        EXPECT_NE(workspace().deviceIdentifierForAdvertising().value(), before);
      },
      advertising);
  runInChild(entitled({{kAllowedInstallerSPIEntitlement, Array{"UninstallForQuodra"}}}), [] {
    // Asking first makes sure that there is an identifier to clear.
    const UUID before = ownIdentifier();
    must(_QDDDeviceIdentifierService.send(messages::clearAllIdentifiersOfType, DeviceIdentifierType::Vendor));
    EXPECT_NE(ownIdentifier(), before);
  });
}

TEST(DeviceIdentifiers, AreWithheldBeforeTheFirstUnlockAndWithoutConsent) {
  // The lock file must exist before the daemon starts, so that it finds the device not yet
  // unlocked.
  const std::string lock = putFile(devicePath(kAwaitingFirstUnlockPath));
  RunningDevice device({app("Notes")});
  EXPECT_EQ(workspace().deviceIdentifierForVendor(), std::nullopt);
  device.restartRegistry();
  // The restart comes first, so that a write that was merely put off would have reached the disk
  // by now.
  EXPECT_FALSE(fileExists(identifiersPath()));

  must(removeFile(lock));
  EXPECT_FALSE(ownIdentifier().isNull());
  // Lack of consent is answered with the null UUID, whereas before the unlock there was no answer
  // at all.
  EXPECT_EQ(workspace().deviceIdentifierForAdvertising(), UUID());
}

TEST(IdentifiersFile, IsMovedFromItsOldPlaceAndNeverOverwrittenUnread) {
  const UUID stored = UUID::random();
  // One vendor is sound except for its list of applications, which is a number, and the other is
  // not a dictionary. Neither they nor the malformed advertising identifier may cost the sound
  // vendor its identifier.
  const Dictionary vendors{
      {"BundleID:com.example", Dictionary{{"QDVendorIdentifier", stored.string()}, {"QDApplications", 1}}},
      {"Broken", "text"}};
  const std::string old =
      putPropertyList(devicePath(kOldIdentifiersFilePath), {{"QDVendors", vendors}, {"QDAdvertiserIdentifier", 2}});
  // A directory in the file's place can be neither read nor replaced by a file. The daemon must
  // then give no identifier, since a new one would contradict the one stored.
  const std::string obstacle = putDirectory(identifiersPath());
  RunningDevice device({app("Notes")});
  const BuiltBundle& notes = device.bundle("com.example.notes");
  EXPECT_EQ(vendorIdentifierOf(notes), std::nullopt);

  must(removeFile(obstacle));
  // The daemon was not restarted, so it has to try the file again after a failure.
  EXPECT_EQ(vendorIdentifierOf(notes), stored);
  // Any client may send this, and it must not spoil the file for the others.
  must(_QDDDeviceIdentifierService.send(messages::generateIdentifiers, "\xff", "\xff"));
  ownIdentifier();
  device.restartRegistry();
  // The old file is gone, so the last answer can only come from the new place.
  EXPECT_FALSE(fileExists(old));
  EXPECT_EQ(vendorIdentifierOf(notes), stored);
}

// A file that is missing or cannot be read gives an empty dictionary, so that a poll goes on until
// the daemon has written it.
Value storedIdentifiers() { return readDictionaryFile(identifiersPath()).value_or(Dictionary()); }

TEST(IdentifiersFile, ThatLacksTheVendorsIsWrittenBackWithThem) {
  allowTracking();
  const UUID advertising = UUID::random();
  putPropertyList(identifiersPath(), {{"QDAdvertiserIdentifier", advertising.string()}});
  RunningDevice device;
  EXPECT_EQ(workspace().deviceIdentifierForAdvertising(), advertising);
  // Compared as a whole, so the vendors must be there though empty, and no other key may be added.
  const Dictionary whole{{"QDVendors", Dictionary()}, {"QDAdvertiserIdentifier", advertising.string()}};
  EXPECT_TRUE(eventually([&] { return storedIdentifiers() == whole; })) << storedIdentifiers().description();
}

TEST(IdentifiersFile, KeepsTheApplicationsOfAVendorInTheOrderTheyCame) {
  const Dictionary vendor{{"QDVendorIdentifier", UUID::random().string()}, {"QDApplications", Array{"b", "a"}}};
  putPropertyList(identifiersPath(), {{"QDVendors", Dictionary{{"Vendor", vendor}}}});
  RunningDevice device;
  // "a" is listed already and keeps its place, while "g2" and "g1" are appended as they come: b,
  // a, g2, g1, which is not sorted.
  for (const char* application : {"g2", "a", "g1"})
    must(_QDDDeviceIdentifierService.send(messages::generateIdentifiers, "Vendor", application));
  const Value applications = Array{"b", "a", "g2", "g1"};
  EXPECT_TRUE(eventually([&] { return storedIdentifiers()["QDVendors"]["Vendor"]["QDApplications"] == applications; }))
      << storedIdentifiers().description();
}

// The daemon tells its service of each application that it seeds, in order and before long, however many it gathers
// at a time; one registered afterwards comes after them.
TEST(IdentifiersFile, ListsEverySeededApplicationInOrderAndThenOneInstalledAfter) {
  std::vector<BundleBuilder> seeded;
  Array expected;
  for (int i = 0; i < 150; ++i) {
    // Padding makes the order of the names that of the seeding: app002 comes before app010, while
    // app2 would sort after app10.
    const std::string name = format("app%03d", i);
    seeded.push_back(app(name));
    expected.push_back("com.example." + name);
  }
  RunningDevice device(seeded);
  const auto applications = [] { return storedIdentifiers()["QDVendors"]["BundleID:com.example"]["QDApplications"]; };
  // The whole list must be there before the next installation, or "late" could come in among the
  // seeded ones.
  ASSERT_TRUE(eventually([&] { return applications() == Value(expected); })) << applications().description();

  RunningDevice::install(app("late"));
  expected.push_back("com.example.late");
  EXPECT_TRUE(eventually([&] { return applications() == Value(expected); })) << applications().description();
}

// Each program of another user is a vendor of its own, named for its executable: here a link to a copy of the test
// program. A link to the program itself would change its status, and every test process that runs it would then judge
// itself as one that may have moved since it started.
Result<std::optional<UUID>> ownIdentifierAsUser(uid_t user, const std::string& name) {
  const std::string original = scratchPath("original");
  const std::string program = scratchPath(name);
  // The copy is made once and then linked under each name, so a further program costs a link and
  // not another copy.
  if (!fileExists(original)) {
    putDirectory("");
    std::filesystem::copy_file("/proc/self/exe", original);
  }
  if (!fileExists(program)) {
    EXPECT_EQ(::link(original.c_str(), program.c_str()), 0);
  }
  ChildProcess child({.user = user, .program = program}, [] {
    const Result<std::optional<UUID>> answer =
        _QDDDeviceIdentifierService.call(messages::getIdentifierOfType, DeviceIdentifierType::Vendor);
    // Two messages are sent whatever happens, since the parent reads two: whether there is an
    // identifier, or nothing if the call failed, and then the error's code, or 0.
    parent().send(answer ? std::optional(answer->has_value()) : std::nullopt);
    parent().send(answer ? 0 : answer.error().code());
  });
  const auto hasIdentifier = child.receive<std::optional<bool>>();
  const int code = child.receive<int>();
  if (!hasIdentifier) return fail(static_cast<Errno>(code));
  // The null UUID merely marks that an identifier was given; its value is not passed on.
  return *hasIdentifier ? std::optional(UUID()) : std::nullopt;
}

TEST(DeviceIdentifiers, AnotherUserNamesNoVendorAndAddsOnlyHerShare) {
  SKIP_UNLESS_ROOT();
  RunningDevice device({app("Notes")});
  const UUID notes = vendorIdentifierOf(device.bundle("com.example.notes")).value();

  runInChild(asUser(), [] {
    for (int i = 0; i < 2000; ++i) {
      const std::string name = format("Attack%d", i);
      must(_QDDDeviceIdentifierService.send(messages::generateIdentifiers, name, "com.attack." + name));
    }
    // This call waits for its answer, unlike the sends before it, and it uses up one application
    // of this user's share.
    must(_QDDDeviceIdentifierService.call(messages::getIdentifierOfType, DeviceIdentifierType::Vendor));
  });
  size_t served = 0;
  // Four more programs than the share allows. One place is taken already, so all but one of the
  // share are served and five are refused.
  for (size_t i = 0; i < kApplicationsPerOtherUser + 4; ++i) {
    const Result<std::optional<UUID>> answer = ownIdentifierAsUser(kOtherUser, format("attack-%@", i));
    if (answer) {
      EXPECT_TRUE(answer->has_value());
      ++served;
    } else {
      EXPECT_FAILS(answer, Errno::QuotaExceeded);
    }
  }
  EXPECT_EQ(served, kApplicationsPerOtherUser - 1) << "her first program has one of her share";

  // Another user has a share of her own, which the first one's requests have not used up.
  EXPECT_EQ(ownIdentifierAsUser(kOtherUser + 1, "victim").value_or(std::nullopt).has_value(), true);
  EXPECT_EQ(vendorIdentifierOf(device.bundle("com.example.notes")), notes);
  EXPECT_TRUE(ownIdentifier() != UUID());
  // Once this later name is on the disk, the file is new enough to show whether the names sent
  // earlier were kept.
  ASSERT_TRUE(eventually([] {
    const Result<Bytes> stored = readFile(identifiersPath());
    return stored && asText(*stored).find("victim") != std::string_view::npos;
  }));
  const std::string stored(asText(must(readFile(identifiersPath()))));
  EXPECT_EQ(stored.find("Attack"), std::string::npos) << "a name from another user was kept";
  // The 2000 names alone, from 7 to 10 characters long, would take 18,890 bytes, which is more
  // than the 16,384 allowed here.
  EXPECT_LT(stored.size(), 16u * 1024);
}

}  // namespace
}  // namespace quodra::test
