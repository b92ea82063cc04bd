#include <algorithm>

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
  if (_types.size() <= kKept && _bundles.size() <= kKept && _heads.size() <= kKept) return;
  _types.clear();
  _bundles.clear();
  _heads.clear();
  ++_epoch;
}

const RankCache::Head& RankCache::head(const QDDatabase& db, uint64_t key, std::span<const BindableID> values) {
  Head& head = _heads[key];
  if (head.epoch == _epoch && std::equal(values.begin(), values.end(), head.values.begin(), head.values.end())) {
    return head;
  }
  head = {{values.begin(), values.end()}, _epoch};
  // Values of lower tags come first, and rank above the others whatever their records.
  const BindableTag tag = std::max_element(values.begin(), values.end(), [](BindableID a, BindableID b) {
                            return a.tag() < b.tag();
                          })->tag();
  if (tag != BindableTag::Record && tag != BindableTag::ConformingType) return head;
  std::optional<std::pair<Flags<TypeFlag>, BundleRankClass>> shared;
  for (const BindableID value : values) {
    if (value.tag() != tag) continue;
    const Ranked ranked = find(db, value.unit<TypeUnit>());
    if (!ranked.type || !ranked.bundle) return head;
    const std::pair facts(rankingFlags(*ranked.type), bundleRankClass(*ranked.bundle));
    if (shared && facts != *shared) return head;
    shared = facts;
    if (ranked.bundle->identifier) head.identifiers.push_back(ranked.bundle->identifier);
    if (isRealCreator(ranked.bundle->_qvfCreator)) head.creators.push_back(ranked.bundle->_qvfCreator);
  }
  if (!shared) return head;
  head.isUniform = true;
  head.tag = tag;
  std::tie(head.flags, head.bundleClass) = *shared;
  std::sort(head.identifiers.begin(), head.identifiers.end());
  std::sort(head.creators.begin(), head.creators.end());
  return head;
}

}  // namespace quodra
