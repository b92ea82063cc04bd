/*
 * Fills three maps on demand: type records, bundle records, and a summary of the head of each
 * binding list, built from the first two. The epoch ties them together: dropping a copy raises it,
 * and a summary made under another epoch is worked out afresh when next asked for.
 */
#include <algorithm>

#include <quodra/Database/Bundles/QDBundle.h>
#include <quodra/Database/Types/RankCache.h>

namespace quodra {

// A missing record is not remembered, so the next call looks in the database again. Adding to
// these maps does not move their elements, so pointers from earlier calls stay good while others
// are found.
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
  // One map over the limit empties all three: 4097 types and ten bundles are enough. Within a
  // round the maps may grow past it.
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
  // Also resets isGrouped and the lists, so each early return below leaves a head marked as not
  // grouped, which is kept until its values or the epoch change.
  head = {{values.begin(), values.end()}, _epoch};
  // Values of lower tags come first, and rank above the others whatever their records.
  const BindableTag tag = std::max_element(values.begin(), values.end(), [](BindableID a, BindableID b) {
                            return a.tag() < b.tag();
                          })->tag();
  if (tag != BindableTag::Record && tag != BindableTag::ConformingType) return head;
  for (uint32_t place = 0; place < values.size(); ++place) {
    if (values[place].tag() != tag) continue;
    const TypeUnit unit = values[place].unit<TypeUnit>();
    const Ranked ranked = find(db, unit);
    // Groups gathered so far stay behind, so isGrouped has to be checked before they are used.
    if (!ranked.type || !ranked.bundle) return head;
    const Flags<TypeFlag> flags = rankingFlags(*ranked.type);
    const BundleRankClass bundleClass = bundleRankClass(*ranked.bundle);
    // If the types at places 0 and 2 are alike and the one at 1 is not, there are two groups, with
    // `first` 0 and 1. The keys of all three types are still collected below.
    const auto alike = [&](const Group& group) { return group.flags == flags && group.bundleClass == bundleClass; };
    if (std::none_of(head.groups.begin(), head.groups.end(), alike))
      head.groups.push_back({flags, bundleClass, unit, place});
    head.typeIdentifiers.push_back(ranked.type->identifier);
    head.bundles.push_back(ranked.type->bundle);
    if (ranked.bundle->identifier) head.productIdentifiers.push_back(ranked.bundle->identifier);
    if (isRealCreator(ranked.bundle->_qvfCreator)) head.creators.push_back(ranked.bundle->_qvfCreator);
  }
  head.isGrouped = true;
  head.tag = tag;
  const auto sort = [](auto& keys) { std::sort(keys.begin(), keys.end()); };
  sort(head.typeIdentifiers);
  sort(head.bundles);
  sort(head.productIdentifiers);
  sort(head.creators);
  return head;
}

}  // namespace quodra
