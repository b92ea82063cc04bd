#include <cstring>

#include <quodra/Base/DictionaryValues.h>
#include <quodra/Base/Entitlements.h>
#include <quodra/Base/Logs.h>
#include <quodra/Base/ServerAssertion.h>
#include <quodra/Base/Status.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Platform/Text/Unicode.h>
#include <quodra/Server/Opening/OpenOperation.h>
#include <quodra/Server/Opening/RemovedAppPrompt.h>
#include <quodra/Server/Services/OpenService.h>
#include <quodra/Workspace/Opening/Messages.h>
#include <quodra/Workspace/QDApplicationWorkspace.h>
#include <quodra/Workspace/URLs/Messages.h>
#include <quodra/Workspace/URLs/NewsURLs.h>
#include <quodra/Workspace/URLs/QDCanOpenURLManager.h>
#include <quodra/Workspace/URLs/SchemeClaims.h>
#include <quodra/Workspace/WorkspaceError.h>

namespace quodra {
namespace {

constexpr std::string_view kCanOpenActivityEntitlement = "com.zorvel.private.tarrow.canopenactivity";

// Options and user information hold property-list values, URLs and nulls.
bool areOptions(const std::optional<Dictionary>& options) {
  return !options || _QDGetWendleOptionsDictionaryClasses().admits(*options);
}

OpenCompletion replying(Reply<> reply) {
  return [reply = std::move(reply)](Result<> result) { reply(result); };
}

Result<> canOpenURL(_QDDClient& client, const URL& url, bool publicSchemes, bool privateSchemes) {
  if (!url.scheme()) return fail(Status::BadParameter);
  SchemeKinds kinds;
  if (publicSchemes) kinds |= SchemeKind::Public;
  if (privateSchemes) kinds |= SchemeKind::Private;
  return _QDCanOpenURLManager::sharedManager().canOpenURL(url, kinds, client.peer());
}

void performOpenOperation(_QDDClient& client, URL url, std::optional<std::string> applicationIdentifier,
                          std::optional<std::string> documentIdentifier, bool isContentManaged,
                          std::optional<Bytes> sourceAuditToken, std::optional<Dictionary> userInfo,
                          std::optional<Dictionary> options, std::optional<RemoteObject> delegate, Reply<> reply) {
  _QDAssertRunningInServer();
  std::optional<AuditToken> token;
  if (sourceAuditToken) {
    if (sourceAuditToken->size() != sizeof(AuditToken)) return reply(fail(Status::BadParameter));
    token.emplace();
    std::memcpy(&*token, sourceAuditToken->data(), sizeof(AuditToken));
  }
  if (!url.scheme() || !areOptions(userInfo) || !areOptions(options)) return reply(fail(Status::BadParameter));
  _QDServer_PerformOpenOperation({.url = std::move(url),
                                  .applicationIdentifier = std::move(applicationIdentifier),
                                  .isContentManaged = isContentManaged,
                                  .sourceAuditToken = token,
                                  .documentIdentifier = std::move(documentIdentifier),
                                  .userInfo = std::move(userInfo),
                                  .options = std::move(options),
                                  .connection = client.ParlonConnection(),
                                  .delegate = std::move(delegate)},
                                 replying(std::move(reply)));
}

void openApplication(_QDDClient& client, std::optional<std::string> identifier, Reply<> reply) {
  _QDAssertRunningInServer();
  if (!identifier) return reply(fail(Status::BadParameter));
  _QDServer_OpenApplication(std::move(identifier), client.ParlonConnection(), replying(std::move(reply)));
}

void performURL(_QDDClient& client, URL url, std::optional<Dictionary> options, Reply<> reply) {
  _QDServer_PerformOpenOperation(
      {.url = std::move(url), .options = std::move(options), .connection = client.ParlonConnection()},
      replying(std::move(reply)));
}

void openURL(_QDDClient& client, URL url, std::optional<Dictionary> options, Reply<> reply) {
  _QDAssertRunningInServer();
  if (!url.scheme() || !areOptions(options)) {
    QD_LOG_NOTICE(kDefaultLog, "ERROR: paramError, cannot open URL %@", url);
    return reply(fail(Status::BadParameter));
  }
  const Value& sensitive = options ? (*options)[kQDOpenSensitiveURLOption] : Value::null();
  const bool includesPrivate = sensitive.isNumber() && sensitive.isTrue();
  // Asked for the peer, so that its scheme quota counts here too.
  const Result<> available = _QDCanOpenURLManager::sharedManager().canOpenURL(
      url, includesPrivate ? kAllSchemeKinds : SchemeKind::Public, client.peer());
  const std::string& scheme = *url.scheme();
  const NewsScheme news = _QDNewsClaimsURLScheme(scheme);

  if (!available && !equalIgnoringCase(scheme, "search") && !equalIgnoringCase(scheme, kAudioPluginScheme)) {
    if (available.is(WorkspaceError::SchemeQuotaExceeded) || available.is(WorkspaceError::SchemeNotDeclared))
      return reply(fail(available.error()));
    switch (news) {
      case NewsScheme::None:
        QD_LOG_NOTICE(kDefaultLog, "ERROR: There is no registered handler for URL scheme %@", scheme);
        return reply(fail(Status::NoRecord));
      case NewsScheme::Plain:
      case NewsScheme::Secure:
        return performURL(client, _QDRewriteNewsURLAsHTTPURL(url), std::move(options), std::move(reply));
      case NewsScheme::Feed:
        return performURL(client, _QDRewriteNewsURLAsPodcastsURL(url), std::move(options), std::move(reply));
    }
  }
  if (news == NewsScheme::Feed && !_QDIsNewsAvailable()) {
    const URL podcasts = _QDRewriteNewsURLAsPodcastsURL(url);
    for (const auto& application :
         QDApplicationWorkspace::defaultWorkspace().applicationsAvailableForOpeningURL(podcasts)) {
      if (application->isInstalled()) return performURL(client, podcasts, std::move(options), std::move(reply));
    }
  }
  performURL(client, std::move(url), std::move(options), std::move(reply));
}

void openUserActivity(_QDDClient& client, std::optional<UUID> uniqueIdentifier, std::optional<Bytes> activityData,
                      std::optional<std::string> activityType, std::optional<std::string> bundleIdentifier,
                      std::optional<Dictionary> options, Reply<> reply) {
  _QDAssertRunningInServer();
  if ((!uniqueIdentifier && !activityData) || !activityType || !bundleIdentifier || !areOptions(options))
    return reply(fail(Status::BadParameter));
  if (!client.isEntitled(kCanOpenActivityEntitlement)) return reply(fail(Status::NotPermitted));
  _QDServer_OpenUserActivity(uniqueIdentifier, std::move(activityData), std::move(activityType),
                             std::move(bundleIdentifier), std::move(options), client.ParlonConnection(),
                             replying(std::move(reply)));
}

void failedToOpenApplication(_QDDClient&, const std::string& bundleIdentifier, const std::optional<URL>&) {
  _QDAssertRunningInServer();
  _QDServer_DisplayRemovedAppPrompt(bundleIdentifier);
}

ClientInterface makeInterface() {
  ClientInterface interface;
  interface.on(messages::performOpenOperationWithURL, performOpenOperation);
  interface.on(messages::openApplicationWithIdentifier, openApplication);
  interface.on(messages::openURL, openURL);
  interface.on(messages::openUserActivityWithUniqueIdentifier, openUserActivity);
  interface.on(messages::canOpenURL, canOpenURL);
  interface.on(messages::failedToOpenApplication, failedToOpenApplication);
  return interface;
}

}  // namespace

void acceptOpenClient(const std::shared_ptr<Connection>& connection) {
  static const auto& interface = *new ClientInterface(makeInterface());
  serveClient(connection, interface, *_QDDatabaseGetAccessQueue());
}

}  // namespace quodra
