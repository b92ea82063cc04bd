/*
 * Adds to the icon cache a connection to the service that fills it. An icon request first fetches
 * the folder and the salt, once for the process, then reads the file and asks the service only
 * when it is missing. All requests go through call(), which opens the connection when needed and
 * forgets it once it is invalid. _connection is touched only on _connectionQueue. Failures to
 * reach the service are logged louder than errors that it answers with.
 */
#include <quodra/Base/Logs.h>
#include <quodra/Database/IconInvalidator.h>
#include <quodra/Platform/Daemon/Reachability.h>
#include <quodra/Platform/Icons/IconCacheProtocol.h>
#include <quodra/Platform/Messages/Connection.h>
#include <quodra/Platform/Messages/ConnectionError.h>
#include <quodra/Platform/Process/Sandbox.h>
#include <quodra/Workspace/Icons/QDIconCacheClient.h>

namespace quodra {
namespace {

// Lets database code clear icons through the IconInvalidator interface without knowing the client.
// A null `icons` is sent as an empty Value.
class SharedClientInvalidator final : public IconInvalidator {
  void invalidateCacheEntriesForBundleIdentifier(const std::string& identifier, bool clearAlternateName,
                                                 const Dictionary* icons) override {
    _QDIconCacheClient::sharedInstance().invalidateCacheEntriesForBundleIdentifier(identifier, clearAlternateName,
                                                                                   icons ? Value(*icons) : Value());
  }
};

template <class T>
bool connectionFailed(const Result<T>& reply) {
  // Tells a service that could not be reached from one that answered with an error; a success is
  // neither.
  return !reply && isConnectionError(reply.error());
}

}  // namespace

_QDIconCacheClient& _QDIconCacheClient::sharedInstance() {
  // Never destroyed, because the connection's handlers hold `this` and may still run while the
  // process exits.
  static auto& client = *new _QDIconCacheClient;
  return client;
}

IconInvalidator& _QDIconCacheClient::invalidator() {
  static SharedClientInvalidator invalidator;
  return invalidator;
}

// ---- The connection

std::shared_ptr<Connection> _QDIconCacheClient::connection() {
  // The caller gets a shared pointer of its own, so its connection lives through the request even
  // if another thread drops it meanwhile.
  return _connectionQueue.sync([this] {
    if (!_connection) _connection = openConnection();
    return _connection;
  });
}

// Runs inside the block that connection() puts on _connectionQueue, so it must not call
// connection() itself.
std::shared_ptr<Connection> _QDIconCacheClient::openConnection() {
  const auto connection = Connection::toService(std::string(iconCache::kServiceName));
  // Each handler holds the connection it was set on, so that one that comes late can drop only
  // that connection and not a newer one.
  connection->setInterruptionHandler([this, connection] {
    QD_LOG_ERROR(kIconsLog, "_QDIconCacheClient InterruptionHandler called");
    dropConnection(connection);
  });
  connection->setInvalidationHandler([this, connection] {
    QD_LOG_NOTICE(kIconsLog, "_QDIconCacheClient InvalidationHandler called");
    dropConnection(connection);
  });
  return connection;
}

// Its successor may be in place already, and stays.
void _QDIconCacheClient::dropConnection(const std::shared_ptr<Connection>& finished) {
  _connectionQueue.sync([&] {
    if (_connection == finished) _connection = nullptr;
  });
  // Outside the block on purpose: invalidating can bring the invalidation handler back into this
  // function, and its sync must not wait for a block that is waiting for it.
  finished->invalidate();
}

// R and Args are deduced from the message alone. std::type_identity_t keeps the arguments out of
// it, so a caller may pass anything that converts to the message's types.
template <class R, class... Args>
Result<R> _QDIconCacheClient::call(const Message<R(Args...)>& message, const std::type_identity_t<Args>&... arguments) {
  const std::shared_ptr<Connection> service = connection();
  Result<R> reply = service->call(message, arguments...);
  // The next request must not have to wait for a handler to notice.
  if (reply.is(PlatformError::ConnectionInvalidated)) dropConnection(service);
  // A failed request is not sent again; only the next one gets a new connection.
  return reply;
}

// ---- Requests

// Only once, whatever comes of it: the names of a process's icons do not change while it runs.
void _QDIconCacheClient::_fetchCacheURLAndSalt() {
  // Other threads wait here until the first has finished, so none builds a file name from a
  // half-set configuration. A failed fetch counts as done too: the folder and salt stay as they
  // were, and without a folder the reads go to cacheFolderURL().
  std::call_once(_configurationFetched, [this] {
    const PriorityScope priority(Priority::UserInitiated);
    const auto configuration = call(iconCache::copyConfiguration);
    if (!configuration) {
      return QD_LOG_ERROR(kIconsLog, "Failed to get cache configuration with error: %@", configuration.error());
    }
    const auto& [folder, sandboxExtension, salt] = *configuration;
    // Before the URL is set, so that whoever sees the new folder already has the access that came
    // with it. If the extension cannot be consumed the handle is 0, and the folder and salt are
    // set all the same.
    setSandboxExtensionHandle(consumeSandboxExtension(sandboxExtension).value_or(0));
    setCacheURL(folder);
    setCacheKeySalt(salt);
  });
}

std::optional<Data> _QDIconCacheClient::iconBitmapData(const IconRequest& request) {
  // Has to come first: the salt goes into the file name below, and the folder decides where that
  // file is looked for.
  _fetchCacheURLAndSalt();
  const std::string fileName =
      bundleCacheKeyForBundleIdentifier(request.bundleIdentifier, request.cacheKey, request.variant, request.options);

  return iconDataForKey(fileName, [&] {
    QD_LOG_NOTICE(kIconsLog, "No entry for %@ found in cache, generating icon", request.bundleIdentifier);
    // The service is given the same file name that iconDataForKey looks for again after this
    // returns.
    Result<Data> bitmap = call(iconCache::getIconBitmapData, request.resourceDirectoryURL, request.boundContainerURL,
                               request.dataContainerURL, request.bundleIdentifier, request.iconsDictionary,
                               request.cacheKey, fileName, request.variant, request.options);
    if (connectionFailed(bitmap)) {
      QD_LOG_ERROR(kIconsLog, "Failed to generate icon image error: %@", bitmap.error());
    } else if (!bitmap) {
      QD_LOG_NOTICE(kIconsLog, "Failed to generate icon image for %@ at URL %@", request.bundleIdentifier,
                    request.resourceDirectoryURL);
    }
    // An error becomes nothing here, having been logged above. The icon can then still come from
    // the second look at the file.
    return std::move(bitmap).ok();
  });
}

void _QDIconCacheClient::invalidateCacheEntriesForBundleIdentifier(const std::optional<std::string>& identifier,
                                                                   bool clearAlternateName,
                                                                   const Value& validationDictionary) {
  // The caller learns nothing of the outcome, which goes only to the log. An error from a service
  // that did answer is logged at debug level, with 0 for success.
  const Result<> cleared = call(iconCache::clearCachedItems, identifier, clearAlternateName, validationDictionary);
  if (connectionFailed(cleared)) {
    QD_LOG_ERROR(kIconsLog, "Failed to clear icon cache for bundleID %@ with error: %@", identifier, cleared.error());
    explainUnreachableService(kIconsLog, "platformd", iconCache::kServiceName);
  } else {
    QD_LOG_DEBUG(kIconsLog, "Cleared icon cache entries for %@: %@ %@", identifier, int{cleared.has_value()},
                 cleared ? std::nullopt : std::optional(cleared.error()));
  }
}

std::optional<std::string> _QDIconCacheClient::getAlternateIconNameForIdentifier(const std::string& identifier) {
  const auto name = call(iconCache::getAlternateIconName, identifier);
  if (name) return *name;
  // The caller sees a failure only as nothing; the error itself is in the log.
  QD_LOG_AT(connectionFailed(name) ? LogLevel::Error : LogLevel::Debug, kIconsLog,
            "Failed to retrieve alternate icon name for bundleID %@ with error: %@", identifier, name.error());
  return std::nullopt;
}

Result<> _QDIconCacheClient::setAlternateIconName(const std::optional<std::string>& name, const std::string& identifier,
                                                  const Dictionary& iconsDictionary) {
  const Result<> set = call(iconCache::setAlternateIconName, name, identifier, iconsDictionary);
  if (connectionFailed(set)) {
    QD_LOG_ERROR(kIconsLog, "Failed to set alternate icon name for bundleID %@ with error: %@", identifier,
                 set.error());
  }
  // The error goes back to the caller unchanged, whether or not it was logged.
  return set;
}

}  // namespace quodra
