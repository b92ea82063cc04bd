/*
 * Checks which icon requests a proxy sends, in which order, and what it shows when none succeeds.
 * The first test binds the icon service's name to a listener in its own process, which records
 * each request and refuses it, so that a lookup has to run through all its fallbacks. The second
 * starts a daemon and compares the bytes of an icon before and after its application is installed.
 */
#include <quodra/Platform/Icons/DefaultIcon.h>
#include <quodra/Platform/Icons/IconCacheProtocol.h>
#include <quodra/Platform/Messages/Interface.h>
#include <quodra/Platform/Messages/Listener.h>
#include <quodra/Workspace/Proxies/BoundIcon.h>
#include <quodra/Workspace/Proxies/QDApplicationProxy.h>
#include <tests/Support/Daemon.h>
#include <tests/Support/LocalRegistry.h>

namespace quodra::test {
namespace {

using ProxyIcons = LocalRegistry;
using Strings = std::vector<std::string>;

// Stands for a document whose opener is "opener"; that word is the identifier in requests made on
// the opener's behalf.
class Document final : public QDResourceProxy {
 public:
  explicit Document(BoundIcon icon) : QDResourceProxy(std::nullopt, "opener") { _setBoundIcon(std::move(icon)); }
  UUID uniqueIdentifier() const override { return {}; }
};

// An icon service that has no icons, and notes what it is asked for.
class Requests {
 public:
  Requests() {
    _listener.resume([this](const std::shared_ptr<Connection>& connection) {
      using iconCache::OptionalString, iconCache::OptionalURL;
      Interface<Connection> interface;
      interface.on(iconCache::getIconBitmapData,
                   [this](Connection&, OptionalURL, OptionalURL, OptionalURL, OptionalString identifier, Value,
                          OptionalString name, std::string, int variant, unsigned options) -> Result<Data> {
                     // The lock is needed because the handler may run on a thread of the
                     // connection while the test calls take().
                     const std::lock_guard lock(_mutex);
                     _requests.push_back(format("%@ %@ %d %u", identifier, name, variant, options));
                     // The refusal is what drives the proxy on to its next candidate; an answer
                     // with data would end the lookup there.
                     return fail(Errno::NoSuchFile);
                   });
      connection->setExportedObject(interface.boundTo(connection));
      return true;
    });
  }

  // Empties the list as it returns it, so each case compares only its own requests.
  Strings take() {
    const std::lock_guard lock(_mutex);
    return std::exchange(_requests, {});
  }

 private:
  std::mutex _mutex;
  Strings _requests;
  // Declared last, so it is destroyed first, while the mutex and the list that its handler uses
  // still exist.
  Listener _listener = must(Listener::bind(std::string(iconCache::kServiceName)));
};

TEST_F(ProxyIcons, ADocumentTriesItsOpenerThenItsTypesOwnerThenThePlainVariant) {
  const auto owner = [](Strings names, bool allowOverride) {
    const auto proxy = QDApplicationProxy::applicationProxyForIdentifier("owner");
    proxy->_privateDocumentIcon() = {std::move(names), nullptr, allowOverride};
    return proxy;
  };
  // Each request reads as identifier, name, variant, options. With no owner, variant 7 is asked
  // for under the cache key, then as plain variant 5 without a name. The names "a/b" and "c"
  // become "a:b_c". An owner that allows overriding is asked after the opener's key, and 20 ends
  // as the opener's primary icon in 18.
  const struct {
    std::shared_ptr<QDApplicationProxy> owner;
    int variant;
    Strings requests;
  } cases[] = {
      {nullptr, 5, {"opener key 7 2"}},
      {nullptr, 7, {"opener key 7 2", "opener (null) 5 2"}},
      {owner({"a/b", "c"}, false), 5, {"owner a:b_c 5 2"}},
      {owner({"a"}, true), 20, {"opener key 20 2", "owner a 20 2", "opener RBBundlePrimaryIcon 18 2"}},
      {owner({"-"}, false), 1, {"opener RBBundlePrimaryIcon 1 2"}},
  };
  Requests requests;
  for (const auto& test : cases) {
    const Document document({.resourcesDirectoryURL = URL::file("/opener/"),
                             .iconsDictionary = _QDLazyPropertyList::lazyPropertyListWithPropertyList({}),
                             .cacheKey = "key",
                             .typeIconOwner = test.owner,
                             .isPrerendered = true,
                             .isBadge = true});
    EXPECT_FALSE(document.iconDataForVariant(test.variant));
    EXPECT_EQ(requests.take(), test.requests);
  }
}

TEST_F(ProxyIcons, AnApplicationShowsItsOwnIconOrTheGenericOne) {
  const Daemon platformd("platformd");
  // Made before the bundle exists and asked again after the installation: a proxy must not stay
  // with the generic icon it gave first.
  const auto early = QDApplicationProxy::applicationProxyForIdentifier("com.example.notes");
  EXPECT_EQ(early->iconDataForVariant(1), defaultIconBitmap());

  install(BundleBuilder::application("Notes").set("RBBundleIconFiles", Array{"Icon.png"}).file("Icon.png", "pixels"));
  const auto app = QDApplicationProxy::applicationProxyForIdentifier("com.example.notes");
  EXPECT_EQ(asText(app->iconDataForVariant(1).value()), "pixels");
  EXPECT_EQ(asText(early->iconDataForVariant(1).value()), "pixels");
}

}  // namespace
}  // namespace quodra::test
