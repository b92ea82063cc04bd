/*
 * Checks the identifier caches and units of a store and describes each problem as text. The
 * catalog is checked first, then the tables it lists. For each table the structure of the cache is
 * verified before its entries are followed, since the units can be reached only through it. A
 * cache is given up at its first problem, whereas bad units are reported one by one.
 */
#include <quodra/Base/TWStore/Engine/IdentifierCache.h>
#include <quodra/Base/TWStore/Engine/Validation.h>
#include <quodra/Platform/Log/Format.h>

namespace quodra::TWStore2 {
namespace {

using Problem = std::optional<std::string>;
using Bucket = IdentifierCache::Bucket;
using Value = IdentifierCache::Value;

// A payload of 33554432 bytes or more is reported even if it lies wholly within the image.
constexpr uint32_t kInsanePayloadLength = 32 * 1024 * 1024;

Problem problemWithBucket(const Store& store, Offset cache, std::span<const Bucket> buckets, size_t index) {
  const Bucket& bucket = buckets[index];
  if (bucket.values == kNoOffset) return std::nullopt;
  // Must come before the loop, which reads every value that the bucket claims to have.
  if (!store.getAddress<Value>(bucket.values, bucket.count)) {
    return format("Bucket [%llu,%llu] has invalid values range %llu-%llu", cache, index, bucket.values,
                  bucket.count * sizeof(Value));
  }
  const auto values = IdentifierCache::valuesOf(store, bucket);
  for (size_t position = 0; position < values.size(); ++position) {
    const auto [id, offset] = values[position];
    // Freeing a unit leaves its entry behind without an offset, so such entries are normal.
    if (offset == kNoOffset) continue;
    if (offset >= store.getData().usedLength) {
      return format("Value [%llu,%llu,%llu] has invalid offset %llu", cache, index, position, offset);
    }
    // The identifier and the number of buckets determine the one bucket where an entry belongs.
    if (const uint32_t proper = IdentifierCache::bucketFor(id, buckets.size()); proper != index) {
      return format("Value [%llu,%llu,%llu] is in the wrong bucket (should be %llu)", cache, index, position, proper);
    }
  }
  return std::nullopt;
}

// The first one.
Problem problemWithCache(const Store& store, Offset cache) {
  const auto* header = store.getAddress<IdentifierCache>(cache);
  // A header that cannot be read counts as having 0 buckets. The count is held to its limits
  // before the bucket array is looked up.
  const uint32_t count = header ? header->bucketCount : 0;
  if (count < IdentifierCache::kMinBuckets || count > IdentifierCache::kMaxBuckets) {
    return format("Nonsensical bucket count %llu", count);
  }
  const auto buckets = IdentifierCache::bucketsOf(store, cache);
  if (buckets.empty()) {
    return format("Identifier cache %llu has invalid buckets range %llu-%llu", cache, cache + sizeof *header,
                  count * sizeof(Bucket));
  }
  for (size_t index = 0; index < buckets.size(); ++index) {
    if (auto problem = problemWithBucket(store, cache, buckets, index)) return problem;
  }
  return std::nullopt;
}

Problem problemWithUnit(const Store& store, const Table& table, UnitID id, Offset offset) {
  if (!store.getAddress<uint32_t>(offset)) {
    return format("Unit %llx in table %llx has an invalid address.", id.value, table.id().value);
  }
  const Unit* unit = store.getAddress<Unit>(offset);
  if (unit && unit->payloadLength >= kInsanePayloadLength) {
    return format("Unit %llx is insanely long (payload %llu bytes long.)", id.value, unit->payloadLength);
  }
  // Near the end of the image the first four bytes may be readable but not the whole header. The
  // size of the header then serves as the length for the range check and the message.
  const uint64_t length = unit ? unit->totalLength() : sizeof(Unit);
  if (!store.isByteRangeValid(offset, length)) {
    return format("Unit %llx is out of range (total %llu bytes long.)", id.value, length);
  }
  if (!store.isUnitValid(*unit, table, id)) return format("Unit %llx/%llx is garbage", table.id().value, id.value);
  return std::nullopt;
}

}  // namespace

TableSoundness ValidateTable(const Store& store, const Table& table, const ProblemReport& report,
                             Visitor<const Unit&> visit) {
  // A table may be without a cache, but the catalog always has one.
  if (table.cacheOffset == kNoOffset && !store.isCatalog(table)) return {};
  if (const auto problem = problemWithCache(store, table.cacheOffset)) {
    report(*problem);
    // The units flag stays true here, because the units were not looked at.
    return {.cache = false};
  }
  TableSoundness soundness;
  IdentifierCache::Enumerate(store, table.cacheOffset, [&](UnitID id, Offset offset) {
    if (offset == kNoOffset) return Visit::Continue;
    if (const auto problem = problemWithUnit(store, table, id, offset)) {
      report(*problem);
      soundness.units = false;
      // One bad unit does not end the walk, so the others are still checked and reported.
      return Visit::Continue;
    }
    // The visitor's answer is passed on: if it stops the walk, the remaining units go unchecked
    // and do not affect the result.
    return visit(store.at<Unit>(offset));
  });
  return soundness;
}

bool Validate(const Store& store, bool checkUnits, const ProblemReport& report) {
  bool identifiersLeft = true;
  bool cachesSound = true;
  bool unitsSound = true;

  const auto check = [&](const Table& table) {
    if (!table.hasIdentifiersLeft()) {
      report(format("Table %s (%llx) has no remaining unit identifiers.", table.getName(), table.id().value));
      identifiersLeft = false;
    }
    if (!checkUnits) return;
    // Called before the flags are combined, so a problem in one table does not keep later tables
    // from being checked.
    const TableSoundness soundness = ValidateTable(store, table, report, [](const Unit&) {});
    cachesSound = cachesSound && soundness.cache;
    unitsSound = unitsSound && soundness.units;
  };
  check(store.catalog());
  // Invalid table records are skipped by this walk; with checkUnits set, they have already been
  // reported as units of the catalog.
  store.enumerateTables(check);

  if (checkUnits && !identifiersLeft) report("Ran out of unit identifiers.");
  if (!unitsSound) report("Unit identifier cache entry invalid.");
  // Without checkUnits both flags keep their initial true, so the call can only report tables that
  // are out of identifiers.
  return cachesSound && unitsSound;
}

}  // namespace quodra::TWStore2
