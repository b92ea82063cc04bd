#include <quodra/Database/Bindings/ClaimedActivities.h>
#include <quodra/Database/Session/ServerStore.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Files/ResourceKeys.h>
#include <quodra/Query/Messages.h>
#include <quodra/Type/GXType.h>
#include <quodra/Workspace/DaemonCalls.h>
#include <quodra/Workspace/DatabaseKnowledge.h>
#include <quodra/Workspace/Documents/Messages.h>
#include <quodra/Workspace/Documents/QDDocumentProxy.h>
#include <quodra/Workspace/Messages.h>
#include <quodra/Workspace/Proxies/QDApplicationProxy.h>
#include <quodra/Workspace/QDQuery/BundleQueries.h>
#include <quodra/Workspace/Registration/InstallerItems.h>
#include <tests/Server/Registry.h>

namespace quodra::test {
namespace {

using Strings = std::set<std::string>;

// An application that ships with the system may use the legacy queries.
ChildOptions sandboxedPlatformBinary() { return {.profile = Profile{.isPlatformBinary = true, .sandbox = Sandbox{}}}; }

BundleBuilder atlas() {
  return app("Atlas")
      .exportedType("com.example.map", {"public.image"}, {"map"}, {{"GXTypeDescription", "Map"}})
      .localizedName("de", "Weltatlas")
      .append("HYUserActivityTypes", "com.example.browsing");
}

Result<std::vector<QueryResults>> askForAtlas(bool isLegacy) {
  return _QDDReadService.call(messages::resolveQueries,
                              {_QDApplicationProxyForIdentifierQuery::queryWithIdentifier("com.example.atlas")},
                              isLegacy);
}

Result<std::string> askForAtlasName(std::optional<std::string> type = "System") {
  return _QDDReadService.call(messages::getLocalizedName, type, "com.example.atlas", std::nullopt, std::nullopt, false,
                              std::vector<std::string>{"de"}, std::nullopt);
}

TEST(ReadService, GivesASandboxedClientTheAnswersOfAMappingOne) {
  RunningDevice device({}, {atlas().identifier("com.zorvel.TesselMail")});  // Anybody may ask for this one.
  const auto expectAnswers = [] {
    EXPECT_EQ(GXTypeCreatePreferredIdentifierForTag("public.filename-extension", "map"), "com.example.map");
    EXPECT_TRUE(GXTypeConformsTo("com.example.map", "public.data"));
    EXPECT_FALSE(GXTypeConformsTo("com.example.map", "public.text"));
    EXPECT_EQ(GXTypeCopyDescription("com.example.map"), "Map");

    const auto proxy = QDApplicationProxy::applicationProxyForIdentifier("com.zorvel.TesselMail");
    EXPECT_TRUE(proxy->isInstalled());
    EXPECT_EQ(proxy->localizedNameWithPreferredLocalizations(std::vector<std::string>{"de"}, false), "Weltatlas");
  };
  expectAnswers();
  runInChild(sandboxed(), expectAnswers);
}

// The name in the client's own languages comes with the proxy; any other is still asked for, so once qdd has gone only
// the first is known.
TEST(ReadService, SendsAnApplicationItsNameWithTheProxy) {
  RunningDevice device({}, {atlas().identifier("com.zorvel.TesselMail").localizedName("en", "World Atlas")});
  ChildProcess child(sandboxed(), [] {
    const auto proxy = QDApplicationProxy::applicationProxyForIdentifier("com.zorvel.TesselMail");
    EXPECT_EQ(proxy->localizedNameWithPreferredLocalizations(std::vector<std::string>{"de"}, false), "Weltatlas");
    parent().signal();
    parent().wait();
    parent().send(std::tuple(proxy->localizedName(),
                             proxy->localizedNameWithPreferredLocalizations(std::vector<std::string>{"de"}, false),
                             proxy->localizedShortName(), proxy->localizedNameForContext("Car")));
  });
  ASSERT_TRUE(child.wait());
  device.qdd().kill();
  child.signal();
  using Names = std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<std::string>,
                           std::optional<std::string>>;
  EXPECT_EQ(child.receive<Names>(), Names("World Atlas", std::nullopt, std::nullopt, std::nullopt));
}

// The name that comes with the proxy is the one that the client would ask for: a placeholder's comes before its
// application's, although the proxy is the application's.
TEST(ReadService, SendsTheNameThatTheClientWouldAskFor) {
  static constexpr std::string_view kIdentifier = "com.zorvel.TesselMail";
  struct Case {
    bool isInstalled;
    bool hasPlaceholder;
    std::string_view name;
  };
  const Case cases[] = {{true, false, "World Atlas"}, {true, true, "Atlas Update"}, {false, true, "Atlas Update"}};
  for (const Case& test : cases) {
    std::vector<BundleBuilder> installed;
    if (test.isInstalled) installed.push_back(app("Atlas").identifier(kIdentifier).displayName("World Atlas"));
    RunningDevice device({}, installed);
    if (test.hasPlaceholder) {
      const BuiltBundle stub =
          app("Stub").identifier(kIdentifier).displayName("Atlas Update").placeholder().putIn("Stubs");
      ASSERT_OK(registerApplicationWithDictionary(stub.item));
    }
    EXPECT_EQ(QDApplicationProxy::applicationProxyForIdentifier(kIdentifier)->localizedName(), test.name);
    runInChild(
        sandboxed(),
        [](std::string name) {
          EXPECT_EQ(QDApplicationProxy::applicationProxyForIdentifier(kIdentifier)->localizedName(), name);
        },
        std::string(test.name));
  }
}

// A placeholder that comes after a client's first question wins from then on, although the application's own record
// is unchanged.
TEST(ReadService, SendsThePlaceholdersNameOnceItComes) {
  static constexpr std::string_view kIdentifier = "com.zorvel.TesselMail";
  RunningDevice device({}, {app("Atlas").identifier(kIdentifier).displayName("World Atlas")});
  ChildProcess child(sandboxed(), [] {
    const auto name = [] { return QDApplicationProxy::applicationProxyForIdentifier(kIdentifier)->localizedName(); };
    EXPECT_EQ(name(), "World Atlas");
    parent().signal();
    parent().wait();
    EXPECT_TRUE(eventually([&] { return name() == "Atlas Update"; }));
  });
  ASSERT_TRUE(child.wait());
  const BuiltBundle stub = app("Stub").identifier(kIdentifier).displayName("Atlas Update").placeholder().putIn("Stubs");
  ASSERT_OK(registerApplicationWithDictionary(stub.item));
  child.signal();
}

constexpr std::string_view kTesselMail = "com.zorvel.TesselMail";  // Anybody may ask for this one.

using Details = std::vector<std::optional<std::string>>;

Details detailsOfTesselMail() {
  const auto proxy = QDApplicationProxy::applicationProxyForIdentifier(kTesselMail);
  const std::optional<URL>& url = proxy->bundleURL();
  return {proxy->bundleType(),
          proxy->bundleVersion(),
          proxy->bundleExecutable(),
          url ? std::optional(url->string()) : std::nullopt,
          proxy->preferredArchitecture(),
          proxy->shortVersionString(),
          proxy->vendorName(),
          std::to_string(proxy->installType()) + (proxy->isInstalled() ? " installed" : "")};
}

// The details as a new process with these options finds them.
Details detailsOfTesselMailIn(const ChildOptions& options) {
  ChildProcess child(options, [] { parent().send(detailsOfTesselMail()); });
  return child.receive<Details>();
}

// What qdd reads of a record into a sandboxed client's proxy is what a client that maps the database reads of it,
// also once a placeholder shares the application's identifier (the proxy is still the application's).
TEST(ReadService, GivesASandboxedClientTheDetailsThatAMappingOneReads) {
  RunningDevice device({}, {app("Atlas").identifier(kTesselMail).version("2.5")});
  const Details installed = detailsOfTesselMailIn({});
  EXPECT_EQ(installed[1], std::string("2.5"));
  EXPECT_EQ(detailsOfTesselMailIn(sandboxed()), installed);

  const BuiltBundle stub = app("Stub").identifier(kTesselMail).version("3.0").placeholder().putIn("Stubs");
  ASSERT_OK(registerApplicationWithDictionary(stub.item));
  EXPECT_EQ(detailsOfTesselMailIn({}), installed);
  EXPECT_EQ(detailsOfTesselMailIn(sandboxed()), installed);
}

TEST(ReadService, KeepsTheDatabaseFromAnApplication) {
  RunningDevice device({}, {atlas()});
  EXPECT_OK(askForAtlas(false));
  EXPECT_EQ(must(askForAtlasName()), "Weltatlas");
  EXPECT_FAILS(askForAtlasName(std::nullopt), Status::BadParameter);
  EXPECT_FAILS(_QDDReadService.call(messages::bindDocumentProxy, nullptr), Status::BadParameter);
  EXPECT_FALSE(must(_QDDReadService.call(messages::getAllUserActivityTypesAndDomainNames)).first.empty());
  EXPECT_EQ(std::get<0>(must(_QDDReadService.call(messages::getKnowledgeUUIDAndSequenceNumber))), databaseIdentity());

  const auto expectRefusals = [](uint64_t sequenceNumber) {
    EXPECT_FAILS(_QDDReadService.call(messages::getServerStore), Status::NotPermitted);
    EXPECT_FAILS(askForAtlas(false), Status::NotPermitted);
    EXPECT_FAILS(askForAtlas(true), Status::NotPermitted);
    EXPECT_FAILS(askForAtlasName(), Status::NotPermitted);
    EXPECT_FAILS(_QDCopyClaimedActivityIdentifiersAndDomains(), Status::NotPermitted);
    const auto document = QDDocumentProxy::documentProxyForURL(URL::file(devicePath("/etc/Settings.plist")));
    EXPECT_FAILS(_QDDReadService.call(messages::bindDocumentProxy, document), Status::NotPermitted);

    const auto [identity, number] = must(_QDDReadService.call(messages::getKnowledgeUUIDAndSequenceNumber));
    EXPECT_EQ(identity, UUID());
    EXPECT_EQ(number, sequenceNumber);
  };
  runInChild(sandboxed(), expectRefusals, currentDatabaseKnowledge().sequenceNumber.value());
  runInChild(sandboxedPlatformBinary(), [] { EXPECT_OK(askForAtlas(true)); });
}

TEST(ReadService, ReadsResourceValuesOnlyWhereTheClientCould) {
  RunningDevice device;
  runInChild(sandboxed(), [] {
    const auto ask = [](const URL& url) {
      return _QDDReadService.call(messages::getResourceValuesForKeys,
                                  Strings{std::string(HYURLIsRegularFileKey), "Unknown"}, url, std::nullopt);
    };
    const auto [values, missing] = must(ask(URL::file(devicePath("/System/Library/Device/Facts.plist"))));
    EXPECT_TRUE(values[HYURLIsRegularFileKey].isTrue());
    EXPECT_EQ(missing, Strings{"Unknown"});
    EXPECT_FAILS(ask(URL::file(devicePath("/etc/Settings.plist"))), Status::NotPermitted);
    EXPECT_FAILS(ask(*URL::parse("https://example.com/")), Status::BadParameter);
    EXPECT_THAT(must(_QDDReadService.call(messages::getKernelPackageExtensions)), testing::Contains("app"));
  });
}

TEST(ReadService, MapsIdentifiersForEntitledClients) {
  static constexpr std::string_view kNotes = "11111111-1111-1111-1111-111111111111";
  static constexpr std::string_view kMaps = "22222222-2222-2222-2222-222222222222";
  RunningDevice device({appWithPlugin("Notes").identifier("com.example.Notes").set("MachOUUIDs", Array{kNotes, "bad"}),
                        app("Maps").set("MachOUUIDs", Array{kMaps})});
  EXPECT_FAILS(_QDDReadService.call(messages::mapBundleIdentifiers, std::nullopt, std::nullopt), Status::NotPermitted);
  EXPECT_FAILS(_QDDReadService.call(messages::mapPlugInBundleIdentifiersToContainingBundleIdentifiers, {}),
               Status::NotPermitted);

  runInChild(sandboxed({{kQDCanMapBundleIDsAndUUIDsEntitlement, true}}), [] {
    using messages::ExecutableUUIDs;
    const UUID notes = *UUID::parse(kNotes);
    const UUID maps = *UUID::parse(kMaps);
    const auto map = [](std::optional<Strings> identifiers, std::optional<std::set<UUID>> uuids) {
      return must(_QDDReadService.call(messages::mapBundleIdentifiers, identifiers, uuids));
    };
    EXPECT_EQ(map(Strings{"com.example.Notes", "none"}, {}), (ExecutableUUIDs{{notes}, {"com.example.Notes"}}));
    EXPECT_EQ(map({}, std::set{maps}), (ExecutableUUIDs{{maps}, {"com.example.maps"}}));
    EXPECT_THAT(map({}, {}).first, testing::UnorderedElementsAre(notes, maps));

    const auto owners = must(_QDDReadService.call(messages::mapPlugInBundleIdentifiersToContainingBundleIdentifiers,
                                                  {"com.example.Notes.share", "none"}));
    EXPECT_THAT(owners, testing::ElementsAre(testing::Pair("com.example.Notes.share", "com.example.Notes")));
  });
}

TEST(ReadService, TellsTheSandboxOfContainersOnceAfterEachBoot) {
  RunningDevice device;
  const std::string marker = devicePath("/var/run/qdd.firstboot_check");
  ASSERT_OK(removeFile(marker));
  ASSERT_OK(_QDCopyServerStore());
  EXPECT_TRUE(fileExists(marker));
}

}  // namespace
}  // namespace quodra::test
