#include <quodra/Hollin/TWIdentity/NetworkNames.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Device/Preferences.h>
#include <quodra/Platform/Device/SystemConfiguration.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Process/CurrentProcess.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <quodra/Platform/Text/Transforms.h>
#include <quodra/Platform/Values/Path.h>
#include <tests/Support/Testing.h>

namespace quodra::test {
namespace {

void writeDevicePropertyList(std::string_view path, const Value& root) {
  const std::string real = devicePath(path);
  must(makeDirectories(std::string(deletingLastPathComponent(real))));
  must(writePropertyListFile(real, root, PropertyListFormat::XML));
}

TEST(LocalHostNames, AreCleanedBeforeThePosixRules) {
  const struct {
    std::string computer;
    std::string host;
  } cases[] = {
      {"My Computer", "My-Computer"},
      {"  Lots   of__space - here  ", "Lots-of-space-here"},
      {"--edge--", "edge"},
      {"    ", "Desktrana"},
      {"!!!", "Desktrana"},
      {"", "Desktrana"},
      {"Caf\xc3\xa9 M\xc3\xbcller", "Cafe-Muller"},
      {"\xd0\x9c\xd0\xbe\xd0\xb9 \xd0\x9f\xd0\x9a", "Moj-PK"},
      {"\xe5\x8c\x97\xe4\xba\xac", "beijing"},
      {"a.b/c\xff"
       "d",
       "abcd"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.computer);
    EXPECT_EQ(_TWCopyLocalHostnameForComputerName(test.computer), test.host);
  }
}

TEST(PosixNames, AreASCIIAndLowerCase) {
  const struct {
    std::string text;
    std::optional<std::string> name;
  } cases[] = {
      {"Jane Orchard", "janeorchard"},    {"user_name-1", "user_name-1"},
      {"\xc3\x89lodie", "elodie"},        {"", std::nullopt},
      {"\xf0\x9f\x98\x80", std::nullopt}, {std::string(300, 'A'), std::string(255, 'a')},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.text);
    EXPECT_EQ(_TWCreatePosixNameFromString(test.text), test.name);
  }
  // The user's language shapes the transcription, never the case of the ASCII result.
  must(Preferences::ofAnyApplication().setValue(kLanguagesPreference, Array{"tr"}));
  EXPECT_EQ(_TWCreatePosixNameFromString("ISTANBUL"), "istanbul");
}

TEST(ServerComments, TransliterateOnlyWhatTheCodePageCannotHold) {
  EXPECT_EQ(commentForServerName("Caf\xc3\xa9 Server", "ibm-437"), "Caf\xc3\xa9 Server");
  EXPECT_EQ(commentForServerName("Da\xd0\xb6ta", "ibm-437"), "Dazta");
  EXPECT_EQ(commentForServerName("\xd0\x96\xd0\xb6-x-\xd0\xb6", "ibm-437"), "Zz-x-z");
  EXPECT_EQ(commentForServerName("\xe0\xb8\x81", "windows-874"), "\xe0\xb8\x81");
  EXPECT_EQ(commentForServerName("\xed\x95\x9c", "windows-949"), "\xed\x95\x9c");
  EXPECT_EQ(commentForServerName("\xe4\xb8\xad", "windows-950"), "\xe4\xb8\xad");
  EXPECT_EQ(_TWCopyCommentForServerName("plain"), "plain");
  EXPECT_EQ(legacyCodePageFor(0, 0), "ibm-437");
  EXPECT_EQ(legacyCodePageFor(0, 1), "ibm-850");
  EXPECT_EQ(legacyCodePageFor(99, 0), "ibm-850");
  for (const int script : {1, 2, 3, 4, 5, 6, 7, 21, 25, 29, 35, 37, 140, 152}) {
    EXPECT_TRUE(CodePage::open(legacyCodePageFor(script, 0))) << script;
  }
}

TEST(Homereach, DomainsAreNormalisedAndOnlyStrings) {
  EXPECT_EQ(_TWHomereachCopyDomain(), std::nullopt);
  EXPECT_TRUE(_TWHomereachCopyDomains().empty());
  const std::string user = std::to_string(effectiveUserID());
  writeDevicePropertyList(
      std::string(kSystemConfigurationDirectory) + "/com.zorvel.Homereach.plist",
      Dictionary{{"System", Dictionary{{"Network", Dictionary{{"Homereach", Dictionary{
                                                                                {user, "Mine.Example.COM"},
                                                                                {"9999", "other.example."},
                                                                                {"9998", ""},
                                                                                {"9997", 5},
                                                                            }}}}}}});
  EXPECT_EQ(_TWHomereachCopyDomain(), "mine.example.com.");
  EXPECT_EQ(_TWHomereachCopyDomains(), (std::set<std::string>{"mine.example.com.", "other.example."}));
}

TEST(DeviceCapabilities, ComeFromPreferencesOrTheHardwareRegistry) {
  EXPECT_FALSE(_TWDeviceSupportsBeamlet());
  EXPECT_TRUE(_TWIsWirelessP2PEnabled());
  writeDevicePropertyList(kHardwareRegistryPath, Dictionary{{"ZorvelPlatformEnabler",
                                                             Array{Dictionary{}, Dictionary{{"FRSSupported", true}}}}});
  EXPECT_TRUE(_TWDeviceSupportsFarsel());
  EXPECT_FALSE(_TWIsComputerToComputerEnabled() || _TWIsWirelessAccessPointEnabled() || _TWEnableWirelessP2P() ||
               _TWDisassociateWireless());
  EXPECT_EQ(_TWIsCurrentUserAdmin(), effectiveUserID() == 0);
}

TEST(DeviceCapabilities, FollowTheNetworkBrowserPreferences) {
  const Preferences browser = Preferences::ofApplication(std::string(kNetworkBrowserPreferences));
  must(browser.setValue(kDisableBeamletPreference, "0"));
  must(browser.setValue(kBrowseAllInterfacesPreference, false));
  must(browser.setValue(kEnableFarselBrowsingPreference, "1"));
  EXPECT_FALSE(_TWDeviceSupportsBeamlet());
  EXPECT_FALSE(_TWIsWirelessP2PEnabled());
  EXPECT_TRUE(_TWDeviceSupportsFarsel());
}

}  // namespace
}  // namespace quodra::test
