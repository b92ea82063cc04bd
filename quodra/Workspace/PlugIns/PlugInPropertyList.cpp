#include <quodra/Base/Logs.h>
#include <quodra/Workspace/PlugIns/PlugInPropertyList.h>

namespace quodra {
namespace {

Value unionOf(Array own, const Array& more) {
  own.insert(own.end(), more.begin(), more.end());
  return Value::set(own).elements();
}

// The plug-in's values can be of any kind; one that does not fit the SDK's stays as it is.
Value resolvedValue(std::string_view key, const Value& own, const Value& sdk) {
  if (!own.exists() || key == "CleanTimeout") return sdk;
  if (key == "Shared") return own.array() && sdk.array() ? unionOf(*own.array(), *sdk.array()) : own;
  if (own.dictionary() && sdk.dictionary()) return qd_resolveKavletInfoPlistWithDictionary(*own.dictionary(), sdk);
  return own;
}

}  // namespace

Dictionary qd_resolveKavletInfoPlistWithDictionary(const Dictionary& plugIn, const Value& sdk) {
  if (sdk.entries().empty()) {
    QD_LOG_ERROR(kDefaultLog, "Attempting to merge SDK dictionary into Kavlet plist %@ but SDK is %@", plugIn, sdk);
  }
  Dictionary resolved = plugIn;
  for (const auto& [key, value] : sdk.entries()) resolved.set(key, resolvedValue(key, plugIn[key], value));
  return resolved;
}

QD_DEFINE_CODABLE(_QDLazyPlugInPropertyList, _QDLazyPropertyList);

_QDLazyPlugInPropertyList::_QDLazyPlugInPropertyList(Decoder& decoder)
    : _infoPlist(decoder.decodeOrDefault<SharedLazyPropertyList>("infoPlist")),
      _sdkPlist(decoder.decodeOrDefault<SharedLazyPropertyList>("sdkPlist")) {}

void _QDLazyPlugInPropertyList::encodeWithCoder(Encoder& encoder) const {
  encoder.encode("infoPlist", _infoPlist);
  encoder.encode("sdkPlist", _sdkPlist);
}

const Value& _QDLazyPlugInPropertyList::merged() const {
  return _mergedPlist.get([this] {
    const Value own = _infoPlist ? _infoPlist->propertyList() : Value();
    const Value sdk = _sdkPlist ? _sdkPlist->propertyList() : Value();
    return own.dictionary() ? Value(qd_resolveKavletInfoPlistWithDictionary(*own.dictionary(), sdk)) : sdk;
  });
}

}  // namespace quodra
