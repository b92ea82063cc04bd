// Open addressing with linear probing, over one unit that holds all the keys and then all the values.
#include <algorithm>
#include <vector>

#include <quodra/Base/TWStore/Engine/Store.h>
#include <quodra/Base/TWStore/TWMap.h>

namespace quodra {
namespace {

using TWStore2::bytesOfElements;
using TWStore2::Store;

// Odd, and staying so, so that keys that are multiples of 4 reach every bucket.
constexpr uint32_t kFirstBucketCount = 511;

// A marker that is needed as a key moves on by 2, so the one stays odd and the other even.
constexpr uint32_t kFirstEmptyMarker = 0xEEEEEEE1;
constexpr uint32_t kFirstDeletedMarker = 0xDDDDDDD2;

constexpr size_t kNoBucket = SIZE_MAX;

// Lies at the start of the table's header; the owner's extra bytes follow it. The bucket unit
// belongs to the same table.
struct _TWMapHeader {
  uint32_t unused;
  UnitID bucketUnit;
  uint32_t bucketCount;
  uint32_t freeBuckets;  // empty or deleted
  // The map grows when no more than this many buckets are free. With 511 buckets it is 255,
  // reached once 256 keys are in.
  uint32_t growthThreshold;
  // The markers are stored with the map because each can change when a caller needs its value as a
  // key.
  uint32_t emptyMarker;
  uint32_t deletedMarker;
};
static_assert(sizeof(_TWMapHeader) == 28);

// A checked view of a map, good until the image next grows. It tests false for a map that is gone or damaged.
struct Buckets {
  // Usually points into the image, so a `put` to a header field shows through this view at once.
  const _TWMapHeader* header = nullptr;
  std::span<const uint32_t> keys;
  const uint32_t* values = nullptr;

  explicit operator bool() const { return header; }

  bool isEmpty(size_t bucket) const { return keys[bucket] == header->emptyMarker; }
  bool isDeleted(size_t bucket) const { return keys[bucket] == header->deletedMarker; }
  bool isFree(size_t bucket) const { return isEmpty(bucket) || isDeleted(bucket); }
  size_t after(size_t bucket) const { return bucket + 1 == keys.size() ? 0 : bucket + 1; }
  size_t before(size_t bucket) const { return (bucket == 0 ? keys.size() : bucket) - 1; }

  // Both probe from the hash's own bucket on, wrapping round once.
  template <class Matches>
  size_t find(uint32_t hash, const Matches& matches) const {
    // The bucket count is never 0 here, as bucketsOf refuses that. With 511 buckets a hash of 1000
    // starts at bucket 489.
    size_t bucket = hash % uint32_t(keys.size());
    // An empty bucket ends the chain, but a deleted one does not. The count of steps is needed
    // because deletions can leave a map with no empty bucket at all.
    for (size_t left = keys.size(); left > 0 && !isEmpty(bucket); --left, bucket = after(bucket)) {
      // Testing for the deleted marker first keeps it from reaching `matches`, which may take its
      // argument for a real key.
      if (!isDeleted(bucket) && matches(keys[bucket])) return bucket;
    }
    return kNoBucket;
  }

  // Takes deleted buckets as well as empty ones, so the caller must first know that the key is
  // absent: it could still sit further along the chain.
  size_t findFree(uint32_t hash) const {
    size_t bucket = hash % uint32_t(keys.size());
    for (size_t left = keys.size(); left > 0; --left, bucket = after(bucket)) {
      if (isFree(bucket)) return bucket;
    }
    return kNoBucket;
  }

  // A key equal to a current marker is not found, because buckets with that value read as free.
  size_t findKey(uint32_t hash, uint32_t key) const {
    return find(hash, [key](uint32_t candidate) { return candidate == key; });
  }

  std::vector<TWMapEntry> copyEntries() const {
    std::vector<TWMapEntry> entries;
    for (size_t bucket = 0; bucket < keys.size(); ++bucket) {
      if (!isFree(bucket)) entries.push_back({keys[bucket], values[bucket]});
    }
    return entries;
  }
};

inline Buckets bucketsOf(const Store& store, TableID tableID) {
  const auto* header = recordIn<_TWMapHeader>(store.getHeader(tableID));
  // The empty marker must be odd and the deleted one even, so the two can never be equal. A bucket
  // count of 0 would make the probes divide by zero.
  if (!header || header->bucketCount == 0 || header->emptyMarker % 2 == 0 || header->deletedMarker % 2 != 0) {
    return {};
  }
  const TWStore2::Unit* unit = store.getUnit(tableID, header->bucketUnit);
  // Each bucket takes 8 bytes, so 511 of them need 4088. Dividing the length avoids overflow for a
  // damaged count.
  if (!unit || unit->payloadLength / sizeof(TWMapEntry) < header->bucketCount) return {};
  const auto* keys = reinterpret_cast<const uint32_t*>(unit->payload().data());
  return Buckets{header, {keys, header->bucketCount}, keys + header->bucketCount};
}

// A hash that a caller passes to TWMapFindEntry must agree with this one, or the search starts in
// the wrong bucket.
uint32_t hashOf(const _TWStore& store, const TWMap& map, uint32_t key) {
  return map.callbacks.hashKey ? map.callbacks.hashKey(store, key) : key;
}

// Gives the map a new bucket unit that holds `entries`, which are no more than `bucketCount`, and frees the old one.
Result<> rebuild(_TWStore& store, const TWMap& map, _TWMapHeader header, uint32_t bucketCount,
                 std::span<const TWMapEntry> entries) {
  // The buckets are laid out outside the image, so the allocation below cannot move them. Keys
  // fill the first half and values the second.
  std::vector<uint32_t> words(size_t(bucketCount) * 2);
  std::fill_n(words.begin(), bucketCount, header.emptyMarker);
  const Buckets buckets{&header, {words.data(), bucketCount}, &words[bucketCount]};
  for (const auto [key, value] : entries) {
    // A bucket is always found, since there are no more entries than buckets. The view reads
    // `words`, so it sees the keys placed so far.
    const size_t bucket = buckets.findFree(hashOf(store, map, key));
    words[bucket] = key;
    words[bucketCount + bucket] = value;
  }

  const UnitID unit = TWStoreAllocUnitWithData(store, map.table, bytesOfElements<uint32_t>(words));
  if (!unit) return fail(Status::OutOfSpace);
  // The old unit is freed only once the new one exists. When a map is first made there is no old
  // unit.
  TWStoreFreeUnit(store, map.table, std::exchange(header.bucketUnit, unit));
  header.bucketCount = bucketCount;
  // Deleted buckets are not carried over, so every bucket without an entry is now empty.
  header.freeBuckets = bucketCount - uint32_t(entries.size());
  header.growthThreshold = bucketCount / 2;
  // Only the map's own 28 bytes are written; the owner's extra header bytes keep their values.
  return TWStoreWriteToHeader(store, map.table, 0, bytesOf(header));
}

// Frees the value of `marker`, a field of the header, for use as a key.
void replaceMarker(Store& store, const Buckets& buckets, const uint32_t& marker) {
  // Copied first, because `marker` lies in the image and changes with the first `put`.
  const uint32_t old = marker;
  // Steps of 2 keep the parity, so the new value cannot be the other marker. From 0xEEEEEEE1 the
  // next candidate is 0xEEEEEEE3, passed over if it is already a key.
  uint32_t fresh = old + 2;
  while (std::find(buckets.keys.begin(), buckets.keys.end(), fresh) != buckets.keys.end()) fresh += 2;
  store.put(marker, fresh);
  for (const uint32_t& key : buckets.keys) {
    if (key == old) store.put(key, fresh);
  }
}

}  // namespace

Result<> TWMapAddMapTable(_TWStore& store, std::string_view name, uint32_t extraHeaderLength) {
  Store::Transaction transaction(store.forWriting());
  // Tested before the 28 bytes are added, because the sum is passed on as a 32-bit length.
  if (extraHeaderLength > Store::kMaxLength) return fail(Status::OutOfSpace);
  const TableID table = QD_TRY(TWStoreAddTable(store, name, sizeof(_TWMapHeader) + extraHeaderLength));
  _TWMapHeader header{};
  header.emptyMarker = kFirstEmptyMarker;
  header.deletedMarker = kFirstDeletedMarker;
  // The markers must be set by now, as every bucket is filled with the empty one.
  QD_TRY(rebuild(store, {table, {}}, header, kFirstBucketCount, {}));
  transaction.commit();
  return {};
}

Result<TWMap> TWMapInit(const _TWStore& store, std::string_view name, TWMapCallbacks callbacks) {
  const TableID table = QD_TRY(TWStoreGetTableWithName(store, name));
  TWMap map{table, std::move(callbacks)};
  QD_TRY(TWMapSync(store, map));
  return map;
}

Result<> TWMapSync(const _TWStore& store, const TWMap& map) {
  if (!bucketsOf(store.forReading(), map.table)) return fail(Status::BadData);
  return {};
}

ByteView TWMapGetHeader(const _TWStore& store, const TWMap& map) {
  // The check comes first because the optional is then used without a test.
  return TWMapSync(store, map) ? TWStoreGetHeader(store, map.table)->subspan(sizeof(_TWMapHeader)) : ByteView();
}

Result<> TWMapWriteToHeader(_TWStore& store, const TWMap& map, uint32_t offset, ByteView bytes) {
  QD_TRY(TWMapSync(store, map));
  if (offset > Store::kMaxLength) return fail(Status::OutOfBounds);
  // Offsets count from the owner's bytes, so offset 0 is byte 28 of the table's header and a
  // caller cannot reach the map's own fields.
  return TWStoreWriteToHeader(store, map.table, sizeof(_TWMapHeader) + offset, bytes);
}

Result<uint32_t> TWMapGetValue(const _TWStore& store, const TWMap& map, uint32_t key) {
  const auto buckets = bucketsOf(store.forReading(), map.table);
  if (!buckets) return fail(Status::BadData);
  const size_t bucket = buckets.findKey(hashOf(store, map, key), key);
  if (bucket == kNoBucket) return fail(Status::NotFound);
  return buckets.values[bucket];
}

Result<TWMapEntry> TWMapGetKeyAndValueForKeyData(const _TWStore& store, const TWMap& map, std::string_view bytes,
                                                 uint32_t hash) {
  const auto& matches = map.callbacks.keyMatchesBytes;
  // Without a `keyMatchesBytes` callback no key matches, and the result is NotFound.
  return TWMapFindEntry(store, map, hash, [&](uint32_t key) { return matches && matches(store, key, bytes); });
}

Result<TWMapEntry> TWMapFindEntry(const _TWStore& store, const TWMap& map, uint32_t hash,
                                  FunctionRef<bool(uint32_t key)> matches) {
  const auto buckets = bucketsOf(store.forReading(), map.table);
  if (!buckets) return fail(Status::BadData);
  const size_t bucket = buckets.find(hash, matches);
  if (bucket == kNoBucket) return fail(Status::NotFound);
  return TWMapEntry{buckets.keys[bucket], buckets.values[bucket]};
}

Result<> TWMapSetValue(_TWStore& handle, const TWMap& map, uint32_t key, uint32_t value) {
  Store& store = handle.forWriting();
  auto buckets = bucketsOf(store, map.table);
  // This comes before the search, so even a new value for an existing key can make the map grow.
  if (buckets && buckets.header->freeBuckets <= buckets.header->growthThreshold) {
    // Doubling less one keeps the count odd: 511 becomes 1021. The entries are copied out before
    // the old unit is freed.
    QD_TRY(rebuild(handle, map, *buckets.header, 2 * buckets.header->bucketCount - 1, buckets.copyEntries()));
    // The rebuild replaced the bucket unit, so the earlier view must not be used again.
    buckets = bucketsOf(store, map.table);
  }
  if (!buckets) return fail(Status::BadData);

  const uint32_t hash = hashOf(handle, map, key);
  if (const size_t bucket = buckets.findKey(hash, key); bucket != kNoBucket) {
    // The key was retained when it was added, so it is not retained again.
    store.put(buckets.values[bucket], value);
    return {};
  }

  const size_t bucket = buckets.findFree(hash);
  if (bucket == kNoBucket) return fail(Status::BadData);
  const _TWMapHeader& header = *buckets.header;
  // This must happen before the key is stored, or its bucket would read as free. It changes
  // markers but moves no bucket, so `bucket` stays right.
  if (key == header.emptyMarker) replaceMarker(store, buckets, header.emptyMarker);
  if (key == header.deletedMarker) replaceMarker(store, buckets, header.deletedMarker);
  store.put(buckets.keys[bucket], key);
  store.put(buckets.values[bucket], value);
  // Empty and deleted buckets both count as free, so one is used up whichever kind was taken.
  store.put(header.freeBuckets, header.freeBuckets - 1);
  // Called last, since it may change the store and so end the life of `buckets`.
  if (map.callbacks.retainKey) map.callbacks.retainKey(handle, key);
  return {};
}

Result<> TWMapRemoveValue(_TWStore& handle, const TWMap& map, uint32_t key) {
  Store& store = handle.forWriting();
  const auto buckets = bucketsOf(store, map.table);
  if (!buckets) return fail(Status::BadData);
  const size_t found = buckets.findKey(hashOf(handle, map, key), key);
  if (found == kNoBucket) return fail(Status::NotFound);

  const _TWMapHeader& header = *buckets.header;
  // Not simply empty, because keys further along the chain would then be out of reach.
  store.put(buckets.keys[found], header.deletedMarker);
  store.put(header.freeBuckets, header.freeBuckets + 1);
  // Deleted buckets at the end of a chain lead nowhere, so they can be empty again.
  if (buckets.isEmpty(buckets.after(found))) {
    size_t bucket = found;
    // Walks back over deleted buckets. With a key in bucket 10, deleted ones in 11 and 12 and an
    // empty 13, it empties 12 and 11 and stops at 10. The free count stays the same.
    for (size_t left = buckets.keys.size(); left > 0 && buckets.isDeleted(bucket); --left) {
      store.put(buckets.keys[bucket], header.emptyMarker);
      bucket = buckets.before(bucket);
    }
  }
  if (map.callbacks.releaseKey) map.callbacks.releaseKey(handle, key);
  return {};
}

void _TWMapEnumerateKeysAndValues(const _TWStore& store, const TWMap& map, Visitor<uint32_t, uint32_t> visit) {
  const auto buckets = bucketsOf(store.forReading(), map.table);
  if (!buckets) return;
  for (const auto [key, value] : buckets.copyEntries()) {
    if (visit(key, value) == Visit::Stop) return;
  }
}

}  // namespace quodra
