// The workspace's opening members: each is one message to the daemon's open service.

#include <quodra/Base/Advertisements.h>
#include <quodra/Base/Logs.h>
#include <quodra/Base/Services/Service.h>
#include <quodra/Platform/Messages/Interface.h>
#include <quodra/Workspace/Opening/Messages.h>
#include <quodra/Workspace/QDApplicationWorkspace.h>

namespace quodra {
namespace {

constexpr std::string_view kOpenSensitiveURLOption = "QDOpenSensitiveURLOption";

std::optional<Bytes> tokenBytes(const std::optional<AuditToken>& token) {
  if (!token) return std::nullopt;
  const auto* bytes = reinterpret_cast<const uint8_t*>(&*token);
  return Bytes(bytes, bytes + sizeof(AuditToken));
}

}  // namespace

// The delegate as the daemon reaches it. It holds the operation weakly, so the daemon's callbacks cannot keep it.
class _QDOpenResourceOperationDelegateWrapper {
 public:
  static RemoteObject lend(Connection& connection, std::weak_ptr<QDOpenResourceOperation> operation,
                           std::shared_ptr<QDOpenResourceOperationDelegate> delegate) {
    Interface<> interface;
    interface.on(messages::didFinishCopyingResource, [operation, delegate](const URL& copy) {
      if (const std::shared_ptr<QDOpenResourceOperation> held = operation.lock())
        delegate->openResourceOperationDidFinishCopyingResource(*held, copy);
    });
    return connection.lend(interface);
  }
};

Result<> QDOpenResourceOperation::run() {
  const std::shared_ptr<Connection> connection = _QDDOpenService.ParlonConnectionToService();
  std::optional<RemoteObject> lent;
  if (_delegate) lent = _QDOpenResourceOperationDelegateWrapper::lend(*connection, weak_from_this(), _delegate);
  const Result<> opened =
      connection->call(messages::performOpenOperationWithURL, _request.resource, _request.applicationIdentifier,
                       _request.documentIdentifier, _request.isContentManaged, tokenBytes(_request.sourceAuditToken),
                       _request.userInfo, _request.options, lent);
  if (_delegate) {
    if (opened) {
      _delegate->openResourceOperationDidComplete(*this);
    } else {
      QD_LOG_ERROR(kDefaultLog, "Quodra: open operation %{public}@ failed with error: %{public}@", _request.resource,
                   opened.error());
      _delegate->openResourceOperationDidFailWithError(*this, opened.error());
    }
  }
  return opened;
}

// The answer is only whether it opened, so the caller's log says why not.
bool QDApplicationWorkspace::openApplicationWithBundleID(std::string_view identifier) const {
  const Result<> opened = _QDDOpenService.call(messages::openApplicationWithIdentifier, std::string(identifier));
  if (!opened) QD_LOG_ERROR(kDefaultLog, "Quodra: could not open %{public}@: %{public}@", identifier, opened.error());
  return opened.has_value();
}

Result<> QDApplicationWorkspace::openURL(const URL& url, const std::optional<Dictionary>& options) const {
  return _QDDOpenService.call(messages::openURL, url, options);
}

Result<> QDApplicationWorkspace::openSensitiveURL(const URL& url, const std::optional<Dictionary>& options) const {
  Dictionary sensitive = options.value_or(Dictionary());
  sensitive.set(kOpenSensitiveURLOption, true);
  return openURL(url, sensitive);
}

void QDApplicationWorkspace::openUserActivity(const UserActivity& activity,
                                              std::shared_ptr<QDApplicationProxy> application,
                                              const std::optional<Dictionary>& options, OpenCompletionHandler handler) {
  if (!handler) handler = [](Result<>) {};
  const std::optional<UserActivity::Underlying>& underlying = activity.underlyingActivity();
  if (!underlying) return handler(fail(Status::BadParameter));

  bool notInstalled = false;
  if (application) {
    notInstalled = !application->isInstalled();
  } else {
    const std::optional<std::string>& matching = activity.matchingBundleIdentifier();
    application = matching ? QDApplicationProxy::applicationProxyForIdentifier(*matching, false)
                           : applicationForUserActivityType(_QDCopyAdvertisementStringForTeamIdentifierAndActivityType(
                                 underlying->teamIdentifier, underlying->typeIdentifier));
    notInstalled = true;
  }

  if (application && application->isInstalled() && !application->isRestricted()) {
    const Result<Bytes> data = activity.serializedData();
    if (!data) return handler(fail(data.error()));
    _QDDOpenService.callAsync(messages::openUserActivityWithUniqueIdentifier, activity.uniqueIdentifier(), *data,
                              activity.activityType(), application->bundleIdentifier(), options, std::move(handler));
    return;
  }
  if (application && !notInstalled) return handler(fail(Status::BadParameter));

  // A removed system application may be offered again.
  const std::optional<std::string> identifier = application ? application->bundleIdentifier() : std::nullopt;
  const std::shared_ptr<QDApplicationProxy> placeholder =
      identifier ? QDApplicationProxy::applicationProxyForSystemPlaceholder(*identifier) : nullptr;
  if (placeholder) _QDFailedToOpenURL(std::nullopt, placeholder->bundleIdentifier());
  handler(fail(Status::NoRecord));
}

std::shared_ptr<QDOpenResourceOperation> QDApplicationWorkspace::operationToOpenResource(
    QDOpenResourceOperation::Request request, std::shared_ptr<QDOpenResourceOperationDelegate> delegate) const {
  return std::make_shared<QDOpenResourceOperation>(std::move(request), std::move(delegate));
}

}  // namespace quodra
