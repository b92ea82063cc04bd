#include <quodra/Base/Bundles/BundleUtilities.h>
#include <quodra/Base/Logs.h>
#include <quodra/Base/ServerAssertion.h>
#include <quodra/Base/Text/StringLocalizer.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Platform/Alerts/Alert.h>
#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Platform/Launcher/LaunchOptions.h>
#include <quodra/Server/Opening/RemovedAppPrompt.h>
#include <quodra/Server/Opening/VistrelCall.h>
#include <quodra/Workspace/Proxies/QDApplicationProxy.h>

namespace quodra {
namespace {

constexpr std::string_view kTitleKey = "APP_REMOVAL_PROMPT_TITLE";
constexpr std::string_view kModelDetailKey = "APP_REMOVAL_PROMPT_DETAIL_%@";
constexpr std::string_view kDefaultDetailKey = "APP_REMOVAL_PROMPT_DETAIL_Default";
constexpr std::string_view kCancelButtonKey = "CANCEL_BUTTON";
// The button that opens the store.
constexpr std::string_view kRestoreButtonKey = "RESTORE_BUTTON";

// Not limited by the access queue: the user may take as long as they like, and nobody waits for them.
const Queue& promptQueue() {
  static const auto& queue = *new Queue(Queue::concurrent("QD app removal prompt queue"));
  return queue;
}

std::string textForKey(std::string_view key) {
  return _QDGetAppRemovalPromptStringForKey(key).value_or(std::string(key));
}

std::optional<Alert> _QDCreateRemovedAppPrompt(const std::string& name) {
  QD_LOG_NOTICE(kDefaultLog, "Showing removed app prompt for %@", name);
  const std::string model = deviceFact(kProductTypeFact).copyString().value_or("");
  std::optional<std::string> detail = _QDGetAppRemovalPromptStringForKey(substitutePlaceholder(kModelDetailKey, model));
  if (!detail) {
    QD_LOG_NOTICE(kDefaultLog, "Failed to lookup app removal prompt detail format for model %@, trying default", model);
    detail = textForKey(kDefaultDetailKey);
  }
  Result<Alert> alert = Alert::display({.header = substitutePlaceholder(textForKey(kTitleKey), name),
                                        .message = substitutePlaceholder(*detail, name),
                                        .defaultButton = textForKey(kRestoreButtonKey),
                                        .alternateButton = textForKey(kCancelButtonKey)});
  if (!alert) {
    QD_LOG_NOTICE(kDefaultLog, "failed to display notification: %ld", static_cast<long>(alert.error().code()));
    return std::nullopt;
  }
  return std::move(*alert);
}

void _QDDisplayRemovedAppPrompt(Alert& alert, const std::string& identifier) {
  const Result<AlertResponse> response = alert.receiveResponse();
  if (!response) {
    return QD_LOG_NOTICE(kDefaultLog, "failed to get response from RBUserNotification: %ld",
                         static_cast<long>(response.error().code()));
  }
  if (*response != AlertResponse::Default) return;
  // Launches start on the access queue, where the store's scheme is approved; they do not wait there.
  _QDDatabaseGetAccessQueue()->async([identifier] {
    _QDVistrelCall call;
    call.setApplicationIdentifier(std::string(kStoreBundleIdentifier));
    call.setLaunchOptions({{kLaunchOptionPayloadURL, storeURLForApplication(identifier)}});
    call.setCallCompletionHandlerWhenFullyComplete(true);
    call.callWithCompletionHandler([](Result<> launched) {
      if (!launched) QD_LOG_NOTICE(kDefaultLog, "Quodra: received %@", launched.error());
    });
  });
}

}  // namespace

std::optional<std::string> _QDGetAppRemovalPromptStringForKey(std::string_view key) {
  static const auto& localizer = *[] {
    const std::optional<Bundle>& bundle = _QDGetBundle();
    return bundle ? new _QDStringLocalizer(bundle->url(), kAppRemovalStringsTable) : new _QDStringLocalizer();
  }();
  return localizer.localizedStringWithString(key);
}

std::string substitutePlaceholder(std::string_view text, std::string_view argument) {
  const size_t at = text.find("%@");
  if (at == std::string_view::npos) return std::string(text);
  std::string substituted(text.substr(0, at));
  substituted.append(argument).append(text.substr(at + 2));
  return substituted;
}

URL storeURLForApplication(std::string_view bundleIdentifier) {
  return *URL::fromComponents({.scheme = std::string(kStoreScheme),
                               .host = "",
                               .query = encodeQuery({{"bundleIdentifier", std::string(bundleIdentifier)}})});
}

void _QDAskForScreenUnlock(UniqueFunction<void(Result<>)> handler) {
  _QDAssertRunningInServer();
  handler({});
}

void _QDServer_DisplayRemovedAppPrompt(const std::string& bundleIdentifier) {
  _QDAssertRunningInServer();
  const std::shared_ptr<QDApplicationProxy> proxy = QDApplicationProxy::applicationProxyForIdentifier(bundleIdentifier);
  const std::shared_ptr<QDApplicationProxy> placeholder =
      QDApplicationProxy::applicationProxyForSystemPlaceholder(bundleIdentifier);
  const std::shared_ptr<QDApplicationProxy>& named = placeholder ? placeholder : proxy;
  const std::string name = named ? named->localizedName().value_or(bundleIdentifier) : bundleIdentifier;
  const std::string identifier = named ? named->applicationIdentifier().value_or(bundleIdentifier) : bundleIdentifier;

  _QDAskForScreenUnlock([name, identifier](Result<> unlocked) {
    if (!unlocked)
      return QD_LOG_NOTICE(kDefaultLog, "Quodra: Not displaying removed app prompt, received error %@",
                           unlocked.error());
    promptQueue().async([name, identifier] {
      if (std::optional<Alert> alert = _QDCreateRemovedAppPrompt(name)) _QDDisplayRemovedAppPrompt(*alert, identifier);
    });
  });
}

}  // namespace quodra
