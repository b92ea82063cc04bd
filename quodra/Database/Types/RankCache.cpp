#include <quodra/Database/Bundles/QDBundle.h>
#include <quodra/Database/Types/RankCache.h>

namespace quodra {

RankCache::Ranked RankCache::find(const QDDatabase& db, TypeUnit unit) {
  auto type = _types.find(unit);
  if (type == _types.end()) {
    const GXTypeData* stored = _GXTypeGet(db, unit);
    if (!stored) return {};
    type = _types.emplace(unit, *stored).first;
  }
  const BundleUnit bundleUnit = type->second.bundle;
  auto bundle = _bundles.find(bundleUnit);
  if (bundle == _bundles.end()) {
    const QDBundleData* stored = _QDBundleGet(db, bundleUnit);
    if (!stored) return {&type->second, nullptr};
    bundle = _bundles.emplace(bundleUnit, *stored).first;
  }
  return {&type->second, &bundle->second};
}

void RankCache::trim() {
  if (_types.size() <= kKept && _bundles.size() <= kKept) return;
  _types.clear();
  _bundles.clear();
}

}  // namespace quodra
