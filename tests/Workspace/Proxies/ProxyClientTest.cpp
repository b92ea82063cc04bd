#include <quodra/Base/Text/Localizations.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Device/Preferences.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <quodra/Platform/Values/Path.h>
#include <quodra/Workspace/Proxies/QDApplicationProxy.h>
#include <tests/Support/ChildProcess.h>
#include <tests/Support/LogCapture.h>
#include <tests/Support/RunningDevice.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

using App = QDApplicationProxy;

TEST(ProxyClient, AsksForANameOncePerSnapshot) {
  const BundleBuilder notes = BundleBuilder::application("Notes");
  RunningDevice device({BundleBuilder(notes).displayName("First")});
  const auto name = [] { return App::applicationProxyForIdentifier("com.example.notes")->localizedName(); };
  EXPECT_EQ(name(), "First");

  RunningDevice::install(BundleBuilder(notes).displayName("Second"));
  EXPECT_EQ(name(), "Second");

  // The save that follows a change is announced too, and outdates the snapshot once more.
  device.restartRegistry();
  EXPECT_EQ(name(), "Second");
  device.qdd().kill();
  const LogCapture log;
  EXPECT_EQ(name(), "Second");
  EXPECT_FALSE(log.contains("Parlon error"));
  EXPECT_EQ(App::applicationProxyForIdentifier("com.example.notes")->localizedShortName(), "Notes");
  EXPECT_TRUE(log.contains("Attempting to get the bundle name"));
}

constexpr std::string_view kLongName = "A name of an application that is far too long for one line of the table";

// A client keeps the names that it was given, the short ones in a table of lines and the long ones beside it, and
// each application gets its own back when asked again.
TEST(ProxyClient, EachApplicationGetsItsOwnNameBackShortOrLong) {
  RunningDevice device({BundleBuilder::application("One").displayName("One"),
                        BundleBuilder::application("Two").displayName("Two"),
                        BundleBuilder::application("Long").displayName(std::string(kLongName)),
                        BundleBuilder::application("Three").displayName("3")});
  runInChild({}, [] {
    const std::pair<const char*, std::string> names[] = {{"com.example.one", "One"},
                                                         {"com.example.two", "Two"},
                                                         {"com.example.long", std::string(kLongName)},
                                                         {"com.example.three", "3"}};
    for (int pass = 0; pass < 2; ++pass) {
      for (const auto& [identifier, name] : names)
        EXPECT_EQ(App::applicationProxyForIdentifier(identifier)->localizedName(), name) << identifier << " " << pass;
    }
  });
}

// qdd builds an application's name once for all its clients, from the bundle as the disk has it when the first one
// asks; each client still gets the name in its own languages. Every case is a new client, asking in turn.
TEST(ProxyClient, FirstNamesComeFromTheBundleOnDiskInEachClientsLanguages) {
  RunningDevice device({BundleBuilder::application("Atlas")
                            .displayName("Atlas")
                            .localizedName("de", "Weltatlas")
                            .localizedName("en", "World Atlas"),
                        BundleBuilder::application("Notes").displayName("Notes"),
                        BundleBuilder::application("Clock").displayName("Clock")});
  // A localization that came after the registration.
  const std::string clockFrench = appendingPathComponent(device.bundle("com.example.clock").path, "fr.lproj");
  must(makeDirectories(clockFrench));
  must(writeFileAtomically(
      appendingPathComponent(clockFrench, "InfoPlist.strings"),
      must(writePropertyList(Dictionary{{"RBBundleDisplayName", "Horloge"}}, PropertyListFormat::XML))));

  struct Case {
    const char* identifier;
    Localizations languages;
    const char* name;
  };
  const Case cases[] = {
      {"com.example.atlas", {"de"}, "Weltatlas"},   {"com.example.atlas", {"en"}, "World Atlas"},
      {"com.example.atlas", {"fr"}, "World Atlas"},  // None of them is served: English.
      {"com.example.notes", {"de"}, "Notes"},        // No localization at all.
      {"com.example.clock", {"fr"}, "Horloge"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(std::string(each.identifier) + " in " + each.languages.front());
    runInChild(
        {},
        [](const std::string& identifier, const Localizations& languages, const std::string& name) {
          must(Preferences::ofAnyApplication().setValue(kLanguagesPreference, Value::arrayOf(languages)));
          const auto proxy = App::applicationProxyForIdentifier(identifier);
          EXPECT_EQ(proxy->localizedName(), name);
          EXPECT_EQ(proxy->localizedNameWithPreferredLocalizations(languages, false), name);
          // Once its other details have been read, a proxy asks as before.
          EXPECT_TRUE(proxy->bundleURL());
          EXPECT_EQ(proxy->localizedNameForContext(std::nullopt, languages), name);
        },
        std::string(each.identifier), each.languages, std::string(each.name));
  }
  // The folders that were opened to find the bundles were closed once listed.
  const std::string folders = devicePath(kBundleContainersDirectory);
  for (const std::string& descriptor : must(listDirectory(format("/proc/%@/fd", device.qdd().processID())))) {
    const auto target = readSymbolicLink(format("/proc/%@/fd/%@", device.qdd().processID(), descriptor));
    EXPECT_FALSE(target && target->starts_with(folders)) << target.value_or("");
  }
}

TEST(ProxyClient, AnApplicationLearnsAboutItselfAndTheAlwaysAllowedOnesOnly) {
  putFile("data/note", "12345");
  const RunningDevice device({BundleBuilder::application("Notes")
                                  .installerValue(itemKeys::kIsContainerized, true)
                                  .installerValue(itemKeys::kDataContainer, fixturePath("data")),
                              BundleBuilder::application("Secret")},
                             {BundleBuilder::application("Mail").identifier("com.zorvel.TesselMail")});
  ChildOptions notes = sandboxed();
  notes.executable = device.bundle("com.example.notes").path + "/Notes";
  runInChild(notes, [] {
    const auto own = std::dynamic_pointer_cast<App>(QDBundleProxy::bundleProxyForCurrentProcess());
    ASSERT_TRUE(own);
    EXPECT_EQ(own->localizedName(), "Notes");
    EXPECT_EQ(own->dynamicDiskUsage(), 5u);
    EXPECT_EQ(App::applicationProxyForIdentifier("com.zorvel.TesselMail")->localizedName(), "Mail");

    const auto secret = App::applicationProxyForIdentifier("com.example.secret");
    EXPECT_FALSE(secret->appState().isValid() || secret->localizedName() || secret->dynamicDiskUsage());
    EXPECT_FALSE(App::applicationProxyForItemID(1));
  });
}

}  // namespace
}  // namespace quodra::test
