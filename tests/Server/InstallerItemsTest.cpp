/*
 * Checks two sides of the installer's work. The first test starts a device with applications and
 * placeholders in place, unregisters each by bundle identifier and compares what is left with the
 * notification the caller is told to send. The second hands lists of installer items straight to
 * the collapsing function, without starting a device.
 */
#include <quodra/Server/Registration/InstallResult.h>
#include <quodra/Workspace/Registration/ApplicationRemoval.h>
#include <quodra/Workspace/Registration/InstallerItems.h>
#include <tests/Server/Registry.h>

namespace quodra::test {
namespace {

TEST(ApplicationRemoval, RemovesWhatWasAskedForAndSaysWhatToAnnounce) {
  using enum ObserverNotification;
  struct Case {
    std::string name;
    bool hasApplication;
    bool hasPlaceholder;
    PlaceholdersOnly placeholdersOnly;
    ObserverNotification notification;
  };
  const Case cases[] = {
      {"a", true, true, PlaceholdersOnly::Yes, DidRemovePlaceholder},
      {"b", true, true, PlaceholdersOnly::No, DidUninstall},
      {"c", true, false, PlaceholdersOnly::Yes, DidUninstall},
      {"d", false, true, PlaceholdersOnly::Yes, DidUninstallPlaceholder},
      {"e", false, false, PlaceholdersOnly::No, None},
  };
  // The items must be in place before the device starts, as nothing in this test registers them
  // afterwards.
  for (const Case& each : cases) {
    if (each.hasApplication) app(each.name).putInstalled();
    if (each.hasPlaceholder) app(each.name).placeholder().putInstalled();
  }
  RunningDevice device;

  for (const Case& each : cases) {
    const std::string identifier = "com.example." + each.name;
    SCOPED_TRACE(identifier);
    const ApplicationRemoval removal = _QDUnregisterAppWithBundleID(identifier, each.placeholdersOnly);
    EXPECT_OK(removal.result);
    EXPECT_EQ(removal.notification, each.notification);
    // Only "a" keeps its application: both are there and only placeholders were asked for. "c"
    // shows that PlaceholdersOnly::Yes still removes an application that has no placeholder.
    EXPECT_EQ(isRegistered(identifier), each.notification == DidRemovePlaceholder);
    EXPECT_FALSE(hasPlaceholder(identifier));
  }
  EXPECT_FAILS(_QDUnregisterAppWithBundleID("", PlaceholdersOnly::No).result, Status::NoValue);
  EXPECT_FAILS(registerApplicationWithDictionary({{itemKeys::kPath, 7}}), Status::BadParameter);
}

TEST(InstallResult, PutsEachPluginIntoItsApplication) {
  const auto item = [](std::string_view type, Value identifier, Value owner = {}) {
    return Dictionary{
        {itemKeys::kApplicationType, type}, {"RBBundleIdentifier", identifier}, {itemKeys::kPluginOwner, owner}};
  };
  const auto collapse = [](Array items) {
    return _QDCreateCollapsedInstallationDictionary({{kInstalledAppInfoArrayKey, std::move(items)}, {"Other", 1}});
  };
  const Dictionary share = item(itemTypes::kPlugin, "notes.share", "notes");
  const Dictionary orphan = item(itemTypes::kPlugin, "maps.share", "maps");
  Dictionary notes = item(itemTypes::kUser, "notes");

  // Of these seven entries one comes out, the user's "notes". Its plug-in stands before it in the
  // list, so the owner cannot be expected to come first.
  const Dictionary collapsed = collapse({share, item(itemTypes::kSystem, "notes"), notes, orphan,
                                         item(itemTypes::kFramework, "kit"), item(itemTypes::kUser, 7), "junk"});
  // Changed only after the call, so the plug-in list in the result was not in the input.
  notes.set(itemKeys::kPlugins, Dictionary{{"notes.share", share}});
  EXPECT_EQ(collapsed, (Dictionary{{kInstalledAppInfoArrayKey, Array{notes}}}));
  EXPECT_TRUE(collapse({orphan}).empty());
  EXPECT_EQ(_QDCreateCollapsedInstallationDictionary({{"Other", 1}}), (Dictionary{{"Other", 1}}));
}

}  // namespace
}  // namespace quodra::test
