/*
 * Holds the parts that a bundle and a document proxy share: a name, an identifier and an icon. A
 * proxy starts in one of two ways. Built from a name and identifier, it has no icon until
 * _boundIcon() is first asked and makes one; built from a decoder, it has its icon filled in at
 * once. The icon getters and the encoder all go through _boundIcon(), so they work alike for both.
 */
#include <quodra/Base/Bundles/IconDictionary.h>
#include <quodra/Platform/Text/Strings.h>
#include <quodra/Workspace/Proxies/BoundIcon.h>
#include <quodra/Workspace/Proxies/QDApplicationProxy.h>

namespace quodra {

QD_DEFINE_CODABLE(QDResourceProxy, _QDQueryResult);

QDResourceProxy::QDResourceProxy(std::optional<std::string> localizedName,
                                 std::optional<std::string> boundApplicationIdentifier)
    : _localizedName(std::move(localizedName)), _identifier(std::move(boundApplicationIdentifier)) {}

QDResourceProxy::QDResourceProxy(Decoder& decoder)
    : _localizedName(decoder.decode<std::string>("localizedName")),
      _identifier(decoder.decode<std::string>("bundleIdentifier")) {
  // Puts an icon in place before decoding into it, so that a decoded proxy uses what was sent and
  // does not call makeBoundIcon().
  BoundIcon& icon = _bound.emplace();
  decoder.decodeInto("bundleContainerURL", icon.containerURL);
  decoder.decodeInto("dataContainerURL", icon.dataContainerURL);
  decoder.decodeInto("iconCacheKey", icon.cacheKey);
  decoder.decodeInto("boundIconIsBadge", icon.isBadge);
  decoder.decodeInto("boundIconIsPrerendered", icon.isPrerendered);
  decoder.decodeInto("boundIconsDictionary", icon.iconsDictionary);
  decoder.decodeInto("boundIconFileNames", icon.fileNames);
  decoder.decodeInto("boundResourcesDirectoryURL", icon.resourcesDirectoryURL);
  icon.typeIconOwner = decoder.decodeOrDefault<std::shared_ptr<QDApplicationProxy>>("typeIconOwner");
  decoder.decodeInto("privateDocumentIconNames", _documentIcon.names);
  decoder.decodeInto("privateDocumentTypeIconOwner", _documentIcon.typeIconOwner);
}

QDResourceProxy::~QDResourceProxy() = default;

void QDResourceProxy::encodeWithCoder(Encoder& encoder) const {
  // Makes the icon now if nobody has asked for it yet, so the receiver gets a complete one. The
  // keys below must stay the same as in the decoding constructor; allowOverride is left out and
  // has its default after decoding.
  const BoundIcon& icon = _boundIcon();
  encoder.encode("localizedName", _localizedName.get());
  encoder.encode("bundleIdentifier", _identifier);
  encoder.encode("bundleContainerURL", icon.containerURL);
  encoder.encode("dataContainerURL", icon.dataContainerURL);
  encoder.encode("iconCacheKey", icon.cacheKey);
  encoder.encode("boundIconIsBadge", icon.isBadge);
  encoder.encode("boundIconIsPrerendered", icon.isPrerendered);
  encoder.encode("boundIconsDictionary", icon.iconsDictionary);
  encoder.encode("boundIconFileNames", icon.fileNames);
  encoder.encode("boundResourcesDirectoryURL", icon.resourcesDirectoryURL);
  encoder.encode("typeIconOwner", icon.typeIconOwner);
  encoder.encode("privateDocumentIconNames", _documentIcon.names);
  encoder.encode("privateDocumentTypeIconOwner", _documentIcon.typeIconOwner);
}

std::optional<std::string> QDResourceProxy::localizedName() const { return _localizedName.get(); }

std::optional<std::string> QDResourceProxy::KeptName::get() const {
  const std::lock_guard lock(_mutex);
  return _name;
}

std::optional<std::string> QDResourceProxy::KeptName::keep(std::optional<std::string> name) const {
  const std::lock_guard lock(_mutex);
  // Returns the argument, not the stored name: with "Notes" stored, keep(nullopt) returns nothing,
  // while get() still answers "Notes". When two threads each bring a name, the later one stays.
  if (name) _name = name;
  return name;
}

const BoundIcon& QDResourceProxy::_boundIcon() const {
  // The call is virtual, so a subclass supplies its own icon here. During this class's constructor
  // the override would not be reached yet.
  return _bound.get([&] { return makeBoundIcon(); });
}

void QDResourceProxy::_setBoundIcon(BoundIcon icon) { _bound.set(std::move(icon)); }
BoundIcon QDResourceProxy::makeBoundIcon() const { return {}; }

bool QDResourceProxy::boundIconIsBadge() const { return _boundIcon().isBadge; }

std::optional<Dictionary> QDResourceProxy::iconsDictionary() const {
  return dictionaryOf(_boundIcon().iconsDictionary);
}

std::optional<std::string> QDResourceProxy::primaryIconName() const {
  const std::optional<Dictionary> icons = iconsDictionary();
  return icons ? _QDIconDictionaryGetPrimaryIconName(*icons) : std::nullopt;
}

std::string QDResourceProxy::_privateDocumentIconNamesAsCacheKey() const {
  // The names {"a/b", "c"} are joined to "a/b_c" and become "a:b_c", so the key holds no slash.
  // "defaultIcon" is for a missing list, not for an empty one.
  return _documentIcon.names ? replacingAll(join(*_documentIcon.names, "_"), "/", ":") : "defaultIcon";
}

}  // namespace quodra
