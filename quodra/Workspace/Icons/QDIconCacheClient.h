// Icons from the cache, and from the icon-cache service when the cache lacks them. Any thread may use the client; a
// request waits for the service. A failure is logged, and then reads as "no icon" or "no name".
#pragma once

#include <atomic>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Messages/Message.h>
#include <quodra/Platform/Queues/Queue.h>
#include <quodra/Workspace/Icons/QDIconCache.h>

namespace quodra {

class Connection;
class IconInvalidator;

class _QDIconCacheClient : public _QDIconCache {
 public:
  static _QDIconCacheClient& sharedInstance();
  // The shared client, for the layers below.
  static IconInvalidator& invalidator();

  std::optional<Data> iconBitmapData(const IconRequest& request);

  // Without an identifier, every bundle's icons go. With `clearAlternateName`, the bundle's choice of icon is forgotten
  // unless `validationDictionary`, its new icons dictionary, still has that icon.
  void invalidateCacheEntriesForBundleIdentifier(const std::optional<std::string>& identifier,
                                                 bool clearAlternateName = false,
                                                 const Value& validationDictionary = {});

  std::optional<std::string> getAlternateIconNameForIdentifier(const std::string& identifier);
  // No name goes back to the primary icon.
  Result<> setAlternateIconName(const std::optional<std::string>& name, const std::string& identifier,
                                const Dictionary& iconsDictionary);

  // Made on first use, and again after the service has gone away.
  std::shared_ptr<Connection> connection();

  int64_t sandboxExtensionHandle() const { return _sandboxExtensionHandle; }
  void setSandboxExtensionHandle(int64_t handle) { _sandboxExtensionHandle = handle; }

 private:
  _QDIconCacheClient() = default;

  template <class R, class... Args>
  Result<R> call(const Message<R(Args...)>& message, const std::type_identity_t<Args>&... arguments);
  std::shared_ptr<Connection> openConnection();
  void dropConnection(const std::shared_ptr<Connection>& finished);
  void _fetchCacheURLAndSalt();

  const Queue _connectionQueue = Queue::serial("com.zorvel.qddiconservice.connection");
  std::shared_ptr<Connection> _connection;
  std::once_flag _configurationFetched;
  std::atomic<int64_t> _sandboxExtensionHandle = 0;
};

}  // namespace quodra
