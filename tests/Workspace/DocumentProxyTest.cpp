#include <quodra/Base/Entitlements.h>
#include <quodra/Database/Records/HandlerPref.h>
#include <quodra/Database/Strings.h>
#include <quodra/Platform/Device/DeviceManagement.h>
#include <quodra/Platform/Files/ResourceKeys.h>
#include <quodra/Platform/Files/ResourceValues.h>
#include <quodra/Platform/Text/Strings.h>
#include <quodra/Query/QueryContext.h>
#include <quodra/Type/GXType.h>
#include <quodra/Workspace/Documents/DocumentBindingQuery.h>
#include <quodra/Workspace/Documents/QDAppLink.h>
#include <quodra/Workspace/Proxies/BoundIcon.h>
#include <tests/Support/ChildProcess.h>
#include <tests/Support/LocalRegistry.h>
#include <tests/Support/LogCapture.h>
#include <tests/Support/RoundTrip.h>
#include <tests/Support/RunningDevice.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

using Applications = QDDocumentProxy::Applications;

BundleBuilder claimant(std::string_view name, const std::string& type, std::string_view rank = "Default",
                       Dictionary more = {}) {
  more.set("QDHandlerRank", rank);
  return BundleBuilder::application(name).documentType("Document", {type}, more);
}

// The last parts of their identifiers.
std::string names(const Result<Applications>& applications) {
  std::vector<std::string_view> all;
  for (const auto& application : must(applications)) {
    all.push_back(split(*application->applicationIdentifier(), '.').back());
  }
  return join(all, " ");
}

std::string openersOf(const std::string& name) {
  return names(QDDocumentProxy::documentProxyForName(name)->applicationsAvailableForOpening());
}

// Is coded as a document with only these keys.
struct ForgedDocument : Codable {
  const CodableClass& codableClass() const override { return QDDocumentProxy::kClass; }
  void encodeWithCoder(Encoder& encoder) const override {
    for (const auto& [key, value] : fields) encoder.encode(key, value);
  }
  Dictionary fields;
};

Result<std::shared_ptr<QDDocumentProxy>> decodedDocument(Dictionary fields) {
  const auto forged = std::make_shared<ForgedDocument>();
  forged->fields = std::move(fields);
  return roundTripAs<std::shared_ptr<QDDocumentProxy>>(std::shared_ptr<Codable>(forged));
}

class Documents : public LocalRegistry {
 protected:
  Documents() {
    install(claimant("Files", "public.data"));
    install(claimant("Viewer", "public.png", "Alternate").documentType("Any image", {"public.image"}));
    install(claimant("Drop", "public.png", "None"));
    install(claimant("Paint", "public.png", "Owner", {{"RBBundleTypeIconFiles", Array{"Picture"}}})
                .documentType("Anything", {"public.data"}));
    install(claimant("Gallery", "public.image").set("QDSupportsOpeningDocumentsInPlace", true));
  }

  static void choose(std::string_view type, std::string_view handler) {
    const StringRef identifier = _QDDatabaseGetStringForRBString(db(), handler, Fold::Yes);
    must(QDHandlerPref::SetRoleHandlerForTag(db(), *QDHandlerPref::CreateTagForContentType(db(), type), kAllRoles,
                                             {identifier}));
  }
};

TEST_F(Documents, APictureListsItsApplicationsInRankOrder) {
  const auto picture = QDDocumentProxy::documentProxyForName("Beach.PNG");
  EXPECT_EQ(names(picture->applicationsAvailableForOpening()), "paint viewer gallery files");
  EXPECT_EQ(names(picture->applicationsAvailableForOpeningByDraggingAndDropping()), "paint viewer drop gallery files");
  EXPECT_EQ(names(picture->applicationsAvailableForOpeningFromBeamlet()), "paint viewer");

  const auto byRank = must(picture->applicationsAvailableForOpeningWithHandlerRanks());
  EXPECT_EQ(byRank.size(), 4u);
  EXPECT_EQ(names(byRank.at("Owner")), "paint");
  EXPECT_EQ(names(byRank.at("None")), "drop");

  const URL file = URL::file(putFile("Beach"));
  setTemporaryResourceValue(file, HYURLTypeIdentifierKey, "public.png");
  for (const auto& same : {QDDocumentProxy::documentProxyForURL(file), must(roundTrip(picture)),
                           QDDocumentProxy::documentProxyForName(std::nullopt, "public.png"),
                           QDDocumentProxy::documentProxyForName(std::nullopt, std::nullopt, "image/png")}) {
    EXPECT_EQ(names(same->applicationsAvailableForOpening()), "paint viewer gallery files") << *same;
  }
  EXPECT_THAT(openersOf("Mystery.unheard"), testing::AnyOf("files paint", "paint files"));
}

TEST_F(Documents, TheCloudOwnerAndTheUsersChoiceComeFirst) {
  choose("public.image", "com.example.viewer");
  EXPECT_EQ(openersOf("Beach.png"), "viewer paint gallery files");

  const auto inCloud = must(decodedDocument({{"name", "Beach.png"}, {"containerOwner", "com.example.paint"}}));
  EXPECT_EQ(names(inCloud->applicationsAvailableForOpening()), "gallery paint viewer files");

  const std::string dynamic = *GXTypeCreatePreferredIdentifierForTag(kGXTagClassFilenameExtension, "unheard");
  choose(dynamic, "com.example.drop");
  EXPECT_EQ(names(QDDocumentProxy::documentProxyForName("a", dynamic)->applicationsAvailableForOpening()), "drop");
}

TEST_F(Documents, RestrictedApplicationsAndPlaceholdersAreLeftOut) {
  install(claimant("Coming", "public.png").placeholder());
  install(claimant("Gore", "public.png").storeMetadata({{"rating", Dictionary{{"rank", 600}}}}));
  install(claimant("Chat", "public.png").set("BZCompanionAppBundleIdentifier", "org.example.chat"));
  EXPECT_THAT(openersOf("Beach.png"), testing::AllOf(testing::HasSubstr("gore"), testing::HasSubstr("chat")));

  must(applyRestrictions("parent", {{restrictionKeys::kMaximumRating, 300},
                                    {restrictionKeys::kRestrictedApplications, Array{"org.example.chat"}}}));
  EXPECT_EQ(openersOf("Beach.png"), "paint viewer gallery files");
}

TEST_F(Documents, ADocumentTakesItsIconFromTheApplicationThatOpensIt) {
  const auto picture = must(roundTrip(QDDocumentProxy::documentProxyForName("Beach.png")));
  EXPECT_EQ(picture->_boundApplicationIdentifier(), "com.example.paint");
  EXPECT_EQ(picture->_boundIcon().fileNames, std::vector<std::string>{"Picture"});
  EXPECT_FALSE(picture->boundIconIsBadge());
  EXPECT_EQ(picture->sourceAuditToken(), *_QDGetAuditTokenForSelf());
  EXPECT_TRUE(QDDocumentProxy::documentProxyForName("Beach.jpeg")->boundIconIsBadge());

  const auto managed = QDDocumentProxy::documentProxyForURL(URL::file("/Beach.png"), _QDGetAuditTokenForSelf());
  EXPECT_TRUE(managed->isContentManaged());
  EXPECT_NE(managed->uniqueIdentifier(), picture->uniqueIdentifier());
  EXPECT_EQ(QDDocumentProxy::documentProxyForURL(URL::file("/Beach.png"))->uniqueIdentifier(),
            picture->uniqueIdentifier());
  EXPECT_FAILS(decodedDocument({{"sourceAuditToken", Bytes(31)}}), PlatformError::CoderCorrupt);
}

using DocumentDeclarers = LocalRegistry;

TEST_F(DocumentDeclarers, AreTheLastResortAndTheOnlyOneForAProfile) {
  install(BundleBuilder::application("Setup")
              .exportedType("com.example.plan", {"public.data"}, {"plan"}, {{kGXTypeIconFilesKey, Array{"Plan"}}})
              .exportedType("com.example.floor-plan", {"com.example.plan"}, {"floor"}),
          itemTypes::kSystem);
  const auto plan = QDDocumentProxy::documentProxyForName("House.floor");
  EXPECT_EQ(names(plan->applicationsAvailableForOpening()), "");
  EXPECT_EQ(must(roundTrip(plan))->_boundApplicationIdentifier(), "com.example.setup");
  EXPECT_EQ(plan->_boundIcon().fileNames, std::vector<std::string>{"Plan"});

  install(claimant("Thief", "com.zorvel.deviceprofile").documentType("Anything", {"public.data"}));
  const auto profile = QDDocumentProxy::documentProxyForName("Work", "COM.zorvel.deviceprofile");
  EXPECT_EQ(names(profile->applicationsAvailableForOpening()), "");
  EXPECT_EQ(QDDocumentProxy::documentProxyForName("House.floor")->_boundIcon().typeIconOwner->bundleIdentifier(),
            "com.example.setup");
}

TEST(DocumentsThroughTheDaemon, ManagedOnesStayWithManagedApplicationsWhateverTheirType) {
  must(applyRestrictions("work", {{restrictionKeys::kAllowOpenFromManaged, false},
                                  {restrictionKeys::kManagedApplications, Array{"com.example.vault"}}}));
  const RunningDevice device({claimant("Vault", "public.data"), claimant("Leak", "public.data", "Alternate")});
  const Dictionary mail{{kApplicationIdentifierEntitlement, "TEAM123456.com.example.mail"}};

  runInChild(entitled(mail), [] {
    const auto report = [](bool isManaged) {
      return QDDocumentProxy::documentProxyForName("Report.png", "com.example.undeclared", std::nullopt, isManaged);
    };
    EXPECT_EQ(names(report(true)->applicationsAvailableForOpening()), "vault");
    EXPECT_EQ(must(report(false)->applicationsAvailableForOpening()).size(), 2u);
  });
  runInChild(sandboxed(mail), [] {
    const auto report = QDDocumentProxy::documentProxyForName("Report.png", std::nullopt, std::nullopt, true);
    EXPECT_EQ(report->_boundApplicationIdentifier(), "com.example.vault");
    const LogCapture log;
    EXPECT_THAT(must(report->applicationsAvailableForOpening()), testing::IsEmpty()) << "refused, which is no answer";
    EXPECT_TRUE(log.contains("The registry refused")) << log.text();
  });
}

TEST_F(Documents, AppLinksAreNeverFoundButCanBeCoded) {
  const URL url = *URL::parse("https://example.com/a");
  int calls = 0;
  QDAppLink::getAppLinkWithURL(url, [&](const auto& link) { calls += link.is(Status::Unimplemented); });
  EXPECT_EQ(calls, 1);

  const auto link = std::make_shared<QDAppLink>();
  link->setURL(url);
  EXPECT_FALSE(roundTrip(link));
  link->setTargetApplicationProxy(QDApplicationProxy::applicationProxyForIdentifier("com.example.paint"));
  const auto copy = must(roundTrip(link));
  EXPECT_TRUE(copy->isEqual(*link) && copy->hash() == link->hash());
}

}  // namespace
}  // namespace quodra::test
