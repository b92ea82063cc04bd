#include <quodra/Base/Logs.h>
#include <quodra/Info/Plugins/ExtensionDictionary.h>

namespace quodra {
namespace {

Value firstString(const Value& first, const Value& second) {
  if (first.string()) return first;
  return second.string() ? second : Value();
}

}  // namespace

Value extensionOrAttributeString(const Value& extension, std::string_view key) {
  return firstString(extension[key], extension[kHYExtensionAttributesKey][key]);
}

Value attributeOrExtensionString(const Value& extension, std::string_view key) {
  return firstString(extension[kHYExtensionAttributesKey][key], extension[key]);
}

Dictionary qd_insertExtensionPointVersion(Dictionary plugin, const std::string& version) {
  const Value& declared = plugin[kHYExtensionKey][kHYExtensionAttributesKey][kHYExtensionVersionKey];
  if (declared.string()) {
    QD_LOG_DEBUG(kDefaultLog, "HYExtensionVersion == %@", declared);
    return plugin;
  }
  QD_LOG_DEBUG(kDefaultLog, "Setting HYExtensionVersion to %@ (RBBundleVersion)", version);
  Dictionary extension = plugin[kHYExtensionKey].entries();
  Dictionary attributes = extension[kHYExtensionAttributesKey].entries();
  attributes.set(kHYExtensionVersionKey, version);
  extension.set(kHYExtensionAttributesKey, std::move(attributes));
  plugin.set(kHYExtensionKey, std::move(extension));
  return plugin;
}

}  // namespace quodra
