#include <quodra/Base/Entitlements.h>
#include <quodra/Base/Services/Service.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Messages/Listener.h>
#include <quodra/Platform/Process/ProcessIdentity.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <tests/Support/ChildProcess.h>

namespace quodra::test {
namespace {

constexpr const char* kService = "com.example.service";
constexpr Message<void()> hello{"helloWithReply:"};

// The service's end of a connection from a child, which has since ended.
std::shared_ptr<Connection> connectionFrom(const ChildOptions& options) {
  std::shared_ptr<Connection> accepted;
  {
    Listener listener = must(Listener::bind(kService));
    listener.resume([&](const std::shared_ptr<Connection>& client) {
      accepted = client;
      client->setExportedObject(Interface().on(hello, [] {}));
      return true;
    });
    runInChild(options, [] { EXPECT_OK(Connection::toService(kService)->call(hello)); });
  }
  return accepted;
}

std::shared_ptr<Connection> holderOf(std::string_view entitlement, const Value& value) {
  return connectionFrom(entitled({{entitlement, value}}));
}

TEST(Entitlements, ReadAsBooleansByTheirWholePart) {
  const auto peer = connectionFrom(
      entitled({{"true", true}, {"2", 2}, {"-1.0", -1.0}, {"false", false}, {"0.25", 0.25}, {"text", "YES"}}));
  const std::pair<const char*, bool> cases[] = {{"true", true},  {"2", true},     {"-1.0", true},    {"false", false},
                                                {"0.25", false}, {"text", false}, {"missing", false}};
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(_QDCheckEntitlementForParlonConnection(peer.get(), name), expected) << name;
    EXPECT_EQ(_QDCheckEntitlementForAuditToken(&peer->peer().auditToken(), name), expected) << name;
  }
  EXPECT_FALSE(_QDCheckEntitlementForParlonConnection(nullptr, "true"));
  EXPECT_FALSE(_QDCheckEntitlementForAuditToken(nullptr, "true"));
}

TEST(Entitlements, ListsMatchEachInItsOwnWay) {
  const struct {
    bool (*check)(const Connection*, std::string_view);
    std::string_view entitlement;
    Value value;
    const char* allowed;
    const char* refused;
  } cases[] = {
      {_QDCheckSWAllowedSPIForParlonConnection, kAllowedInstallerSPIEntitlement, Array{1, "Install"}, "Install",
       "install"},
      {_QDCheckSWAllowedSPIForParlonConnection, kAllowedInstallerSPIEntitlement, "Install", nullptr, "Install"},
      {_QDCheckOpenSensitiveURLForParlonConnection, kOpenSensitiveURLEntitlement, true, "any:thing", nullptr},
      {_QDCheckOpenSensitiveURLForParlonConnection, kOpenSensitiveURLEntitlement, Array{"tel:"}, "tel:123", "TEL:123"},
      {_QDParlonConnectionCanSuppressCustomSchemePrompt, kSuppressCustomSchemePromptEntitlement, "*", "any", nullptr},
      {_QDParlonConnectionCanSuppressCustomSchemePrompt, kSuppressCustomSchemePromptEntitlement, Array{"Mailto"},
       "mailto", "mail"},
  };
  for (const auto& [check, entitlement, value, allowed, refused] : cases) {
    const auto peer = holderOf(entitlement, value);
    EXPECT_TRUE(!allowed || check(peer.get(), allowed)) << value;
    EXPECT_TRUE(!refused || !check(peer.get(), refused)) << value;
  }
}

TEST(ProcessNames, ComeFromTheEntitlementOrElseTheBundle) {
  for (const char* identifier : {"ABCDE12345.com.zorvel.Navio", "com.zorvel.Navio"}) {
    const auto peer = holderOf(kApplicationIdentifierEntitlement, identifier);
    EXPECT_EQ(_QDCopyBundleIdentifierForParlonConnection(peer.get()), "com.zorvel.Navio");
    EXPECT_TRUE(_QDParlonConnectionIsWebBrowser(peer.get()));
  }

  const std::string bundle = must(makeDeviceDirectory("/Applications/Notes.app"));
  must(writePropertyListFile(bundle + "/Info.plist", Dictionary{{"RBBundleIdentifier", "com.example.notes"}},
                             PropertyListFormat::XML));
  const auto application = connectionFrom({.executable = bundle + "/notes"});
  EXPECT_EQ(_QDCopyBundleIdentifierForAuditToken(&application->peer().auditToken()), "com.example.notes");
  EXPECT_EQ(_QDCopyBundleURLForParlonConnection(application.get()), URL::file(bundle, true));
  EXPECT_EQ(_QDCopyExecutableURLForParlonConnection(application.get()), URL::file(bundle + "/notes"));
  EXPECT_FALSE(_QDParlonConnectionIsWebBrowser(application.get()));

  const auto tool = connectionFrom({.profile = Profile{.isPlatformBinary = true}, .executable = scratchPath("tool")});
  EXPECT_EQ(_QDCopyBundleURLForParlonConnection(tool.get()), URL::file(scratchPath("tool")));
  EXPECT_FALSE(_QDCopyBundleIdentifierForParlonConnection(tool.get()));
  EXPECT_TRUE(_QDIsParlonConnectionPlatformBinary(tool.get()));
  EXPECT_FALSE(_QDIsParlonConnectionPlatformBinary(application.get()));
}

TEST(SandboxChecks, TellApplicationsFromSandboxedDaemons) {
  EXPECT_FALSE(_QDIsCurrentProcessSandboxed());
  EXPECT_TRUE(_QDCheckQDDServiceAccessForAuditToken(_QDGetAuditTokenForSelf(), _QDDModifyService));
  EXPECT_FALSE(_QDCheckQDDServiceAccessForAuditToken(nullptr, _QDDReadService));

  runInChild(sandboxed(), [] {
    EXPECT_TRUE(_QDIsCurrentProcessSandboxed().hasApplicationContainer);
    EXPECT_TRUE(_QDCheckQDDServiceAccessForAuditToken(_QDGetAuditTokenForSelf(), _QDDReadService));
    EXPECT_FALSE(_QDCheckQDDServiceAccessForAuditToken(_QDGetAuditTokenForSelf(), _QDDModifyService));
  });

  const auto daemon = connectionFrom({.profile = Profile{.sandbox = Sandbox{.isApplication = false}}});
  EXPECT_TRUE(_QDIsParlonConnectionSandboxed(*daemon));
  EXPECT_FALSE(_QDIsParlonConnectionSandboxed(*daemon).hasApplicationContainer);
}

TEST(SandboxChecks, NoticeALateSandboxOnlyWhenToldToExpectOne) {
  for (const bool isExpected : {false, true}) {
    const ChildOptions options{.profile = Profile{},
                               .environment = {format("QD_PROCESS_WILL_BE_SANDBOXED=%d", int{isExpected})}};
    runInChild(
        options,
        [](bool notices) {
          EXPECT_FALSE(_QDIsCurrentProcessSandboxed());
          must(writeProfile(*ProcessIdentity::current()->executablePath(), {.sandbox = Sandbox{}}));
          EXPECT_EQ(_QDIsCurrentProcessSandboxed().isSandboxed, notices);
        },
        isExpected);
  }
}

}  // namespace
}  // namespace quodra::test
