// A plug-in's information property list as its users see it: its own, over the SDK dictionary of its extension point.
// Any thread.
#pragma once

#include <quodra/Workspace/PropertyLists/LazyPropertyList.h>

namespace quodra {

// The SDK supplies what the plug-in lacks, at any depth, and always has the say on "CleanTimeout". Arrays under
// "Shared" are united.
Dictionary qd_resolveKavletInfoPlistWithDictionary(const Dictionary& plugIn, const Value& sdk);

// Merges the two at the first lookup. Either may be null.
class _QDLazyPlugInPropertyList final : public _QDLazyPropertyList {
 public:
  QD_CODABLE;
  _QDLazyPlugInPropertyList(SharedLazyPropertyList infoPlist, SharedLazyPropertyList sdkPlist)
      : _infoPlist(std::move(infoPlist)), _sdkPlist(std::move(sdkPlist)) {}
  explicit _QDLazyPlugInPropertyList(Decoder& decoder);
  void encodeWithCoder(Encoder& encoder) const override;

 private:
  Value _getPropertyList() const override { return merged(); }
  Value _getValue(std::string_view key) const override { return merged()[key]; }
  const Value& merged() const;

  const SharedLazyPropertyList _infoPlist;
  const SharedLazyPropertyList _sdkPlist;
  Lazy<Value> _mergedPlist;
};

}  // namespace quodra
