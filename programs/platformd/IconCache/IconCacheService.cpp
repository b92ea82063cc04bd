/*
 * Answers the icon-cache messages, with one IconClient for each connection and one IconStore that
 * all of them share. A request for a bitmap reads the bundle's icon with the peer's identity and
 * files it in the store under the peer's user. Requests that change shared state first pass
 * mayChangeWhatOthersSee(), and the store does the locking. The clients keep the store alive
 * through shared pointers, and so does the listener's handler.
 */
#include <programs/platformd/IconCache/BundleIcon.h>
#include <programs/platformd/IconCache/IconCacheService.h>
#include <programs/platformd/IconCache/IconStore.h>
#include <quodra/Platform/Icons/IconCacheProtocol.h>
#include <quodra/Platform/Messages/Listener.h>
#include <quodra/Platform/Process/UserAccess.h>

namespace quodra::platformd {
namespace {

using iconCache::OptionalString;
using iconCache::OptionalURL;

// One connection's receiver, released when the connection ends.
class IconClient {
 public:
  IconClient(std::shared_ptr<IconStore> store, const ProcessIdentity& peer) : _store(std::move(store)), _peer(peer) {
    _store->userArrived(user());
  }
  // The destructor takes back exactly one userArrived(), so a copy would count the user out twice.
  IconClient(const IconClient&) = delete;
  ~IconClient() { _store->userLeft(user()); }

  // An icon is served as the bundle has it, whatever the variant and the options.
  Result<Data> getIconBitmapData(const OptionalURL& resources, const OptionalURL& /*boundContainer*/,
                                 const OptionalURL& /*dataContainer*/, const OptionalString& /*bundleIdentifier*/,
                                 const Value& icons, const OptionalString& preferredName, const std::string& fileName,
                                 int /*variant*/, unsigned /*options*/) {
    const OptionalString folder = resources ? resources->fileSystemPath() : std::nullopt;
    // Both an absent URL and one without a file-system path end here, before the store is touched.
    if (!folder) return fail(Errno::InvalidArgument);
    // The store calls the lambda before addIcon() returns, so capturing locals by reference is
    // sound. It calls it under its lock, so the lambda must not use the store.
    return _store->addIcon(user(), fileName,
                           [&] { return readBundleIcon(_peer, *folder, icons.entries(), preferredName); });
  }

  // Clearing and choosing icons change what everybody sees, so only the daemons' user and user 0 may.
  Result<> clearCachedItems(const OptionalString& identifier, bool validateIconName, const Value& icons) {
    QD_TRY(mayChangeWhatOthersSee());
    QD_TRY(_store->removeIcons(identifier));
    // Without an identifier every bundle's icons have just been removed, and there is no single
    // choice of icon to check.
    if (!identifier || !validateIconName) return {};
    const OptionalString name = _store->alternateName(*identifier);
    // A choice survives only while the bundle's icons still offer it. If "Dark" was chosen and
    // `icons` no longer has it, the choice is dropped below.
    if (!name || hasAlternateIcon(icons.entries(), *name)) return {};
    return _store->setAlternateName(*identifier, std::nullopt);
  }

  Result<std::tuple<URL, std::string, std::string>> copyConfiguration() {
    return std::tuple(URL::file(_store->folder(), true), issueSandboxReadExtension(_store->folder()), _store->salt());
  }

  Result<OptionalString> getAlternateIconName(const std::string& identifier) {
    return _store->alternateName(identifier);
  }

  Result<> setAlternateIconName(const OptionalString& name, const std::string& identifier, const Dictionary& icons) {
    QD_TRY(mayChangeWhatOthersSee());
    // An absent name skips this check, so a choice can be withdrawn whatever `icons` holds.
    if (name && !hasAlternateIcon(icons, *name)) return fail(PlatformError::FileNotFound);
    return _store->setAlternateName(identifier, name);
  }

 private:
  uid_t user() const { return _peer.credentials().user; }

  Result<> mayChangeWhatOthersSee() const {
    if (isTrustedUser(user())) return {};
    return fail(Errno::NotPermitted);
  }

  const std::shared_ptr<IconStore> _store;
  const ProcessIdentity _peer;
};

class IconCacheService final : public Service {
 public:
  IconCacheService(Listener listener, std::shared_ptr<IconStore> store) : _listener(std::move(listener)) {
    Interface<IconClient> interface;
    interface.on(iconCache::getIconBitmapData, &IconClient::getIconBitmapData)
        .on(iconCache::clearCachedItems, &IconClient::clearCachedItems)
        .on(iconCache::copyConfiguration, &IconClient::copyConfiguration)
        .on(iconCache::getAlternateIconName, &IconClient::getAlternateIconName)
        .on(iconCache::setAlternateIconName, &IconClient::setAlternateIconName);

    // The handler owns the store from here on, and each accepted connection gets its own client,
    // bound to that connection's peer.
    _listener.resume([interface, store = std::move(store)](const std::shared_ptr<Connection>& connection) {
      connection->setExportedObject(interface.boundTo(std::make_shared<IconClient>(store, connection->peer())));
      return true;
    });
  }

 private:
  Listener _listener;
};

}  // namespace

StartedService startIconCacheService() {
  Listener listener = QD_TRY(Listener::bind(iconCache::kServiceName));
  std::shared_ptr<IconStore> store = QD_TRY(IconStore::open());
  return std::make_unique<IconCacheService>(std::move(listener), std::move(store));
}

}  // namespace quodra::platformd
