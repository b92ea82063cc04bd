// What sort of item a node is: which class of bundle, and whether a directory is shown as one item. These look at the
// disk. Readers, as in QDDatabase.h; without a context they go by the node alone.
#pragma once

#include <quodra/Database/Bindings/Bindable.h>
#include <quodra/Database/Bundles/BundleData.h>
#include <quodra/Database/Session/Context.h>

namespace quodra {

// The extension may be in any case.
QDBundleClass _QDGetBundleClassForExtension(std::string_view extension);
QDBundleClass _QDGetBundleClassForQVFType(OSType type);
// By the extension, or else by the type code. Volumes and links are no bundles.
QDBundleClass _QDGetBundleClassForNode(const QDContext* context, const FSNode& node);

// Whether bundles of the class show a localized name without being registered.
constexpr bool _QDBundleClassHasUnregisteredPersonality(QDBundleClass bundleClass) {
  return bundleClass == QDBundleClass::PreferencePane || bundleClass == QDBundleClass::CannedSearch ||
         bundleClass == QDBundleClass::Plugin;
}

bool _QDNodeIsPackage(const QDContext* context, const FSNode& node);
// The folder in which a video camera keeps its recordings.
bool _QDNodeIsAVCHDCollection(const FSNode& node);
bool _QDNodeIsWindowsExe(const FSNode& node);

// Whether any type, claim or preference is bound to the text, in any case.
inline bool _QDIsKnownGXI(const QDContext& context, std::string_view identifier) {
  return !boundValues(context.db(), QDBindingMapID::TypeIdentifier, identifier).empty();
}
inline bool _QDIsKnownExtension(const QDContext& context, std::string_view extension) {
  return !boundValues(context.db(), QDBindingMapID::Extension, extension).empty();
}
inline bool _QDIsKnownMIMEType(const QDContext& context, std::string_view mimeType) {
  return !boundValues(context.db(), QDBindingMapID::MIMEType, mimeType).empty();
}

}  // namespace quodra
