// A table's index from unit identifiers to offsets: a fixed array of buckets, each naming a sorted block of values.
// A cache is named by its offset; a damaged one finds nothing. Threads as for Store.
#pragma once

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include <quodra/Base/TWStore/Engine/Store.h>

namespace quodra::TWStore2 {

struct IdentifierCache {
  static constexpr uint32_t kMinBuckets = 16;
  static constexpr uint32_t kMaxBuckets = 4096;

  struct Bucket {
    uint32_t count;
    Offset values;
  };

  struct Value {
    UnitID id;
    Offset offset;  // kNoOffset once the unit is freed
  };

  struct Statistics {
    uint64_t entries = 0;  // freed ones included
    uint32_t buckets = 0;
    uint32_t largestBucket = 0;
    uint64_t bytes = 0;
  };

  uint32_t bucketCount;  // the buckets follow

  static std::optional<Offset> Create(Store& store, std::span<const Value> values);

  // What Create takes for this many values.
  static uint64_t lengthFor(size_t valueCount);

  // The entry's offset field, or null.
  static const Offset* Find(const Store& store, Offset cache, UnitID id);
  static const Offset* Find(const Store& store, const CheckedCache& cache, UnitID id);

  static CheckedCache check(const Store& store, Offset cache);

  // A hint before Find: in a large table, starts loading the entry without waiting for its bucket to say where it is.
  static void prefetch(const Store& store, const Table& table, UnitID id);

  // Adds an entry or changes its offset. False when the cache is damaged or the image cannot grow.
  static bool Insert(Store& store, Offset cache, UnitID id, Offset offset);

  // Where `id` is to be inserted: this cache or, when its bucket has grown long, a wider one that replaces it. Every
  // insertion leaves its bucket behind as garbage, so a table that outgrew its cache would waste quadratic space.
  static std::optional<Offset> WidenIfCrowded(Store& store, Offset cache, UnitID id);

  // Bucket by bucket, freed entries included.
  static void Enumerate(const Store& store, Offset cache, Visitor<UnitID, Offset> visit);

  static Statistics GetStatistics(const Store& store, Offset cache);
  static bool IsBalanced(const Store& store, Offset cache);

  static bool exists(const Store& store, Offset cache) { return store.getAddress<IdentifierCache>(cache); }
  static uint32_t bucketFor(UnitID id, size_t bucketCount);

  // Both are empty when they would not lie in the used bytes.
  static std::span<const Bucket> bucketsOf(const Store& store, Offset cache);
  static std::span<const Value> valuesOf(const Store& store, const Bucket& bucket);

 private:
  static const Value* lowerBound(std::span<const Value> values, UnitID id);
  [[gnu::cold]] static void logImpossibleBucketCount(uint32_t count);
};

static_assert(sizeof(IdentifierCache) == 4 && sizeof(IdentifierCache::Bucket) == 8 &&
              sizeof(IdentifierCache::Value) == 8);

// Every read of a unit goes through what follows.

inline uint32_t IdentifierCache::bucketFor(UnitID id, size_t bucketCount) {
  const uint32_t slot = (id.value & 0x3FFFF) >> 2;
  const auto count = uint32_t(bucketCount);
  // The remainder, mostly without dividing: a cache has either one of the two limits or a bucket for each unit.
  if ((count & (count - 1)) == 0) return slot & (count - 1);
  return slot < count ? slot : slot % count;
}

inline std::span<const IdentifierCache::Bucket> IdentifierCache::bucketsOf(const Store& store, Offset cache) {
  const auto* header = store.getAddress<IdentifierCache>(cache);
  if (!header) return {};
  if (header->bucketCount > kMaxBuckets) {
    logImpossibleBucketCount(header->bucketCount);
    return {};
  }
  const auto* buckets = store.getAddress<Bucket>(cache + sizeof *header, header->bucketCount);
  return {buckets, buckets ? header->bucketCount : 0};
}

inline std::span<const IdentifierCache::Value> IdentifierCache::valuesOf(const Store& store, const Bucket& bucket) {
  const auto* values = store.getAddress<Value>(bucket.values, bucket.count);
  return {values, values ? bucket.count : 0};
}

// Unlike std::lower_bound this has no branch on the data, and no precondition that damage could break.
inline const IdentifierCache::Value* IdentifierCache::lowerBound(std::span<const Value> values, UnitID id) {
  if (values.empty()) return values.data();
  const Value* first = values.data();
  for (size_t count = values.size(); count > 1; count -= count / 2) {
    first += first[count / 2].id.value <= id.value ? count / 2 : 0;
  }
  return first + (first->id.value < id.value);
}

inline void IdentifierCache::prefetch(const Store& store, const Table& table, UnitID id) {
  if (table.counter < kMaxBuckets) return;
  // Where the entry lies when the cache was just built and the table has lost no unit.
  const uint32_t bucket = bucketFor(id, kMaxBuckets);
  const uint64_t index = bucket * (table.counter / kMaxBuckets) + std::min(bucket, table.counter % kMaxBuckets);
  const uint64_t values = table.cacheOffset + sizeof(IdentifierCache) + kMaxBuckets * sizeof(Bucket);
  __builtin_prefetch(store.getAddress<Value>(values + index * sizeof(Value)));
}

inline CheckedCache IdentifierCache::check(const Store& store, Offset cache) {
  const auto buckets = bucketsOf(store, cache);
  if (buckets.empty()) return {};
  const auto count = uint32_t(buckets.size());
  return {store.getOffset(buckets.data()), count, uint32_t(std::bit_width(count - 1))};
}

inline const Offset* IdentifierCache::Find(const Store& store, Offset cache, UnitID id) {
  return Find(store, check(store, cache), id);
}

inline const Offset* IdentifierCache::Find(const Store& store, const CheckedCache& cache, UnitID id) {
  if (!id || cache.bucketCount == 0) return nullptr;
  const auto bucket = cache.buckets + bucketFor(id, cache.bucketCount) * uint32_t(sizeof(Bucket));
  const auto values = valuesOf(store, store.at<Bucket>(bucket));

  // In a table that has lost no unit, consecutive identifiers fill the buckets row by row.
  const uint32_t row = (id.value / 4 - 1) >> cache.rowShift;
  if (row < values.size() && values[row].id == id) return &values[row].offset;

  const Value* value = lowerBound(values, id);
  return value != values.data() + values.size() && value->id == id ? &value->offset : nullptr;
}

}  // namespace quodra::TWStore2
