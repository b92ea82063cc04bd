// Which icon a resource or an application shows, and what stands in when it has none.

#include <quodra/Base/Bundles/IconDictionary.h>
#include <quodra/Base/Logs.h>
#include <quodra/Base/Status.h>
#include <quodra/Platform/Icons/DefaultIcon.h>
#include <quodra/Workspace/Icons/QDIconCacheClient.h>
#include <quodra/Workspace/Proxies/BoundIcon.h>
#include <quodra/Workspace/Proxies/QDApplicationProxy.h>

namespace quodra {
namespace {

constexpr uint32_t kPrerenderedOption = 0x2;
constexpr uint32_t kUnclippedOption = 0x20;

// A type's only icon file has this name when its documents are to have no icon of their own.
constexpr std::string_view kNoIconName = "-";

struct DocumentVariant {
  int plain;
  int badge;
};
constexpr DocumentVariant kDocumentVariants[] = {{5, 7}, {6, 8}, {18, 20}, {19, 21}, {26, 28}, {27, 29}, {36, 37}};

// Other variants stay as they are.
int convertVariant(int variant, int DocumentVariant::*from, int DocumentVariant::*to) {
  const auto* match = std::ranges::find(kDocumentVariants, variant, from);
  return match == std::end(kDocumentVariants) ? variant : match->*to;
}
int asBadge(int variant) { return convertVariant(variant, &DocumentVariant::plain, &DocumentVariant::badge); }
int asPlain(int variant) { return convertVariant(variant, &DocumentVariant::badge, &DocumentVariant::plain); }

// From the files of the bundle that `proxy` is bound to.
std::optional<Data> requestIcon(const QDResourceProxy& proxy, Value icons, std::optional<std::string> cacheKey,
                                int variant, uint32_t options) {
  const BoundIcon& bound = proxy._boundIcon();
  return _QDIconCacheClient::sharedInstance().iconBitmapData({.resourceDirectoryURL = bound.resourcesDirectoryURL,
                                                              .boundContainerURL = bound.containerURL,
                                                              .dataContainerURL = bound.dataContainerURL,
                                                              .bundleIdentifier = proxy._boundApplicationIdentifier(),
                                                              .iconsDictionary = std::move(icons),
                                                              .cacheKey = std::move(cacheKey),
                                                              .variant = variant,
                                                              .options = options});
}

// Absent when the type's owner has no icon for its documents.
Value documentIconsOf(const QDResourceProxy& owner) {
  const auto& names = owner._privateDocumentIcon().names;
  if (!names || names->empty() || (names->size() == 1 && names->front() == kNoIconName)) return {};
  const Dictionary primary{{"RBBundleIconFiles", Value::arrayOf(*names)},
                           {"PVPrerenderedIcon", owner._boundIcon().isPrerendered}};
  return Dictionary{{kRBBundlePrimaryIconKey, primary}};
}

}  // namespace

std::optional<Data> QDResourceProxy::iconDataForVariant(int variant, uint32_t options) const {
  const BoundIcon& bound = _boundIcon();
  const QDBundleProxy* owner = bound.typeIconOwner.get();
  if (bound.isPrerendered) options |= kPrerenderedOption;

  const bool showsBoundIcon =
      (!owner || owner->_privateDocumentIcon().allowOverride) && bound.resourcesDirectoryURL && _identifier;
  const Value boundIcons = showsBoundIcon ? Value(iconsDictionary()) : Value();
  if (boundIcons.exists()) {
    const int boundVariant = bound.isBadge ? asBadge(variant) : variant;
    if (auto data = requestIcon(*this, boundIcons, bound.cacheKey, boundVariant, options)) return data;
  }

  const Value documentIcons = owner ? documentIconsOf(*owner) : Value();
  if (documentIcons.exists()) {
    const std::string cacheKey = owner->_privateDocumentIconNamesAsCacheKey();
    if (auto data = requestIcon(*owner, documentIcons, cacheKey, variant, options)) return data;
  }

  const bool isPlainDocumentVariant = asBadge(variant) != variant;
  if (isPlainDocumentVariant) return std::nullopt;
  return requestIcon(*this, boundIcons.exists() ? boundIcons : documentIcons,
                     owner ? owner->_boundIcon().cacheKey : std::nullopt, asPlain(variant), options);
}

// ---- Applications

const std::optional<URL>& QDApplicationProxy::resourcesDirectoryURL() const {
  return _boundIcon().resourcesDirectoryURL;
}

std::optional<Data> QDApplicationProxy::iconDataForVariant(int variant, uint32_t options) const {
  return iconDataForVariant(variant, QDDefaultIconName, options);
}

std::optional<Data> QDApplicationProxy::primaryIconDataForVariant(int variant) const {
  return iconDataForVariant(variant, QDDefaultIconName);
}

std::optional<Data> QDApplicationProxy::iconDataForVariant(int variant, std::string_view preferredIconName,
                                                           uint32_t options) const {
  if (!bundleURL()) {
    QD_LOG_ERROR(kIconsLog, "Requesting icon for proxy with NULL bundle URL.\nProxy: %s", description());
    // The application may have been registered since this proxy was made.
    const auto current =
        !_appState.isValid() && bundleIdentifier() ? applicationProxyForIdentifier(*bundleIdentifier()) : nullptr;
    if (current && current->appState().isValid()) {
      QD_LOG_NOTICE(kIconsLog, "Fetching icons for %@ instead", *current);
      return current->iconDataForVariant(variant, preferredIconName);
    }
  }
  if (auto data = ownIconData(variant, preferredIconName, options)) return data;

  QD_LOG_DEBUG(kIconsLog, "Falling back to QDResourceProxy icon %@ for app %@", preferredIconName, *this);
  if (auto data = QDResourceProxy::iconDataForVariant(variant, options)) return data;

  QD_LOG_ERROR(kIconsLog, "Falling back to generic app icon for app with bundle ID: %s URL: %s", bundleIdentifier(),
               bundleURL() ? std::string_view(bundleURL()->path()) : kNullText);
  return defaultIconBitmap();
}

std::optional<Data> QDApplicationProxy::ownIconData(int variant, std::string_view preferredIconName,
                                                    uint32_t options) const {
  const Value icons = iconsDictionary();
  if (!icons.exists()) return std::nullopt;
  if (options & kUnclippedOption) QD_LOG_NOTICE(kIconsLog, "Looking up unclipped icon for app %@", *this);

  std::optional<std::string> name(preferredIconName);
  if (preferredIconName != QDDefaultIconName) {
    QD_LOG_NOTICE(kIconsLog, "Looking up icon for preferredIconName %@ for app %@ %@", name, *this,
                  iconUsesAssetCatalog() ? "(using asset catalog)" : "");
  } else if (iconUsesAssetCatalog()) {
    name = primaryIconName();
    QD_LOG_DEBUG(kIconsLog, "App %@ supports asset catalogs, using name %@", *this, name);
  }
  return requestIcon(*this, icons, std::move(name), variant, options);
}

void QDApplicationProxy::setAlternateIconName(const std::optional<std::string>&,
                                              const std::function<void(Result<>)>& result) const {
  if (result) result(fail(Status::Unimplemented));
}

const Queue& QDApplicationProxy::iconQueue() {
  static const auto& queue = *new Queue(Queue::serial("com.zorvel.quodra.serialreplyqueue"));
  return queue;
}

}  // namespace quodra
