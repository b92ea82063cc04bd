#include <numeric>

#include <quodra/Base/Logs.h>
#include <quodra/Base/TWStore/Engine/IdentifierCache.h>

namespace quodra::TWStore2 {
namespace {

constexpr uint32_t kMaxBalancedLoad = 5;
constexpr uint32_t kLongBucket = 24;
// In a store being filled, a bucket of this many values or more moves with room for as many again, so that filling a
// large table leaves garbage in proportion to its size rather than to its square.
constexpr uint32_t kValuesGivenRoom = 4;

uint32_t bucketCountFor(size_t valueCount) {
  return uint32_t(std::clamp<size_t>(valueCount, IdentifierCache::kMinBuckets, IdentifierCache::kMaxBuckets));
}

uint64_t cacheLength(uint64_t buckets, uint64_t values) {
  return sizeof(IdentifierCache) + buckets * sizeof(IdentifierCache::Bucket) + values * sizeof(IdentifierCache::Value);
}

}  // namespace

void IdentifierCache::logImpossibleBucketCount(uint32_t count) {
  QD_LOG_ERROR(kStoreLog, "Impossible bucket count %u when %u is the maximum.", count, kMaxBuckets);
}

uint64_t IdentifierCache::lengthFor(size_t valueCount) { return cacheLength(bucketCountFor(valueCount), valueCount); }

std::optional<Offset> IdentifierCache::Create(Store& store, std::span<const Value> values) {
  const auto cache = store.extend(lengthFor(values.size()));
  if (!cache) return std::nullopt;

  // The values are grouped by bucket and sorted within each here, and then written at once.
  std::vector<Bucket> buckets(bucketCountFor(values.size()));
  for (const Value& value : values) ++buckets[bucketFor(value.id, buckets.size())].count;
  // Each bucket's end, and once its values are placed, its start.
  std::vector<uint32_t> starts(buckets.size());
  std::transform_inclusive_scan(buckets.begin(), buckets.end(), starts.begin(), std::plus(),
                                [](const Bucket& bucket) { return bucket.count; });
  std::vector<Value> grouped(values.size());
  for (const Value& value : values) grouped[--starts[bucketFor(value.id, buckets.size())]] = value;

  const auto firstValue = Offset(*cache + cacheLength(buckets.size(), 0));
  for (size_t index = 0; index < buckets.size(); ++index) {
    const auto first = grouped.begin() + starts[index];
    std::sort(first, first + buckets[index].count, [](const Value& a, const Value& b) { return a.id < b.id; });
    buckets[index].values = firstValue + starts[index] * uint32_t(sizeof(Value));
  }
  store.write(*cache, bytesOf(IdentifierCache{uint32_t(buckets.size())}));
  store.write(*cache + sizeof(IdentifierCache), bytesOfElements<Bucket>(buckets));
  store.write(firstValue, bytesOfElements<Value>(grouped));
  return cache;
}

bool IdentifierCache::Insert(Store& store, Offset cache, UnitID id, Offset offset) {
  const auto buckets = bucketsOf(store, cache);
  if (buckets.empty()) return false;
  const Bucket& bucket = buckets[bucketFor(id, buckets.size())];
  const auto values = valuesOf(store, bucket);
  if (values.size() != bucket.count) return false;
  // A new unit's identifier is larger than every other, so it mostly goes last.
  const bool last = values.empty() || values.back().id < id;
  const Value* found = last ? values.data() + values.size() : lowerBound(values, id);
  if (found != values.data() + values.size() && found->id == id) {
    store.put(found->offset, offset);
    return true;
  }

  // The image may move, so from here on only offsets are used.
  const Offset bucketOffset = store.getOffset(&bucket);
  const auto length = uint32_t(values.size_bytes());
  const auto position = uint32_t(size_t(found - values.data()) * sizeof(Value));
  const uint32_t newLength = length + sizeof(Value);
  const uint32_t room = store.isFilling() && values.size() + 1 >= kValuesGivenRoom ? newLength : 0;
  const auto block = store.embraceAndExtend(bucket.values, length, newLength, room);
  if (!block) return false;

  const Offset place = *block + position;
  if (position < length) store.write(place + sizeof(Value), store.usedBytes().subspan(place, length - position));
  store.put(store.at<Value>(place), {id, offset});
  store.put(store.at<Bucket>(bucketOffset), {uint32_t(values.size() + 1), *block});
  return true;
}

std::optional<Offset> IdentifierCache::WidenIfCrowded(Store& store, Offset cache, UnitID id) {
  const auto buckets = bucketsOf(store, cache);
  if (buckets.empty() || buckets.size() == kMaxBuckets) return cache;
  if (valuesOf(store, buckets[bucketFor(id, buckets.size())]).size() < kLongBucket) return cache;

  std::vector<Value> live;
  Enumerate(store, cache, [&](UnitID unit, Offset offset) {
    if (offset != kNoOffset) live.push_back({unit, offset});
  });
  store.distend(GetStatistics(store, cache).bytes);
  return Create(store, live);
}

void IdentifierCache::Enumerate(const Store& store, Offset cache, Visitor<UnitID, Offset> visit) {
  const auto buckets = bucketsOf(store, cache);
  for (size_t index = 0; index < buckets.size(); ++index) {
    UnitID previous;
    for (const Value& value : valuesOf(store, buckets[index])) {
      // Passing over misplaced values means that no damage can make an identifier come up twice.
      if (value.id <= previous || bucketFor(value.id, buckets.size()) != index) continue;
      previous = value.id;
      if (visit(value.id, value.offset) == Visit::Stop) return;
    }
  }
}

IdentifierCache::Statistics IdentifierCache::GetStatistics(const Store& store, Offset cache) {
  const auto buckets = bucketsOf(store, cache);
  if (buckets.empty()) return {};
  Statistics statistics{.buckets = uint32_t(buckets.size())};
  for (const Bucket& bucket : buckets) {
    statistics.entries += bucket.count;
    statistics.largestBucket = std::max(statistics.largestBucket, bucket.count);
  }
  statistics.bytes = cacheLength(statistics.buckets, statistics.entries);
  return statistics;
}

bool IdentifierCache::IsBalanced(const Store& store, Offset cache) {
  const auto [entries, buckets, largestBucket, bytes] = GetStatistics(store, cache);
  if (buckets == 0 || buckets >= kMaxBuckets) return true;
  return entries / buckets <= kMaxBalancedLoad && (largestBucket <= kMaxBalancedLoad || entries <= buckets);
}

}  // namespace quodra::TWStore2
