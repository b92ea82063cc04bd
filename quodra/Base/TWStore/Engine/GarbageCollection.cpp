#include <quodra/Base/Logs.h>
#include <quodra/Base/Status.h>
#include <quodra/Base/TWStore/Engine/GarbageCollection.h>
#include <quodra/Base/TWStore/Engine/IdentifierCache.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/Files.h>

namespace quodra::TWStore2::GarbageCollection {
namespace {

constexpr uint32_t kToleratedGarbage = 512 * 1024;
constexpr uint32_t kLargestInMemoryCopy = 1024 * 1024;

double kilobytes(double bytes) { return bytes / 1024; }

// The used length that the copy will have. Nothing when the units claim more bytes than the store has: they overlap,
// and a small damaged image could ask for gigabytes.
std::optional<uint64_t> collectedLength(const Store& store) {
  uint64_t units = 0;
  uint64_t caches = IdentifierCache::lengthFor(0);  // the one that every new store starts with
  const auto measure = [&](const Table& table) {
    size_t count = 0;
    store.enumerateUnits(table, [&](const Unit& unit) {
      units += blockLength(unit.totalLength());
      ++count;
    });
    caches += IdentifierCache::lengthFor(count);
    return store.isByteRangeValid(sizeof(Data), units) ? Visit::Continue : Visit::Stop;
  };
  measure(store.catalog());
  store.enumerateTables(measure);

  const uint64_t length = sizeof(Data) + units + caches;
  if (!store.isByteRangeValid(sizeof(Data), units) || length >= Store::kMaxLength) return std::nullopt;
  return length;
}

// Copies the units of `table`, whose record the copy already has at `record`, and gives that record a new cache.
// The catalog's units are tables, each of which is copied as it comes up.
bool GarbageCollectTable(Store& copy, Offset record, const Store& store, const Table& table) {
  QD_LOG_INFO(kStoreCollectionLog, "Compacting table \"%{public}s\".", table.getName());
  std::vector<IdentifierCache::Value> values;
  bool copied = true;
  store.enumerateUnits(table, [&](const Unit& unit) {
    const auto offset = copy.extend(unit.totalLength());
    if (!offset) {
      QD_LOG_ERROR(kStoreCollectionLog, "Unable to copy table %llx (length %u).", table.id().value, unit.totalLength());
      copied = false;
      return Visit::Stop;
    }
    copy.write(*offset, store.usedBytes().subspan(store.getOffset(&unit), unit.totalLength()));
    values.push_back({unit.id(), *offset});
    if (store.isCatalog(table))
      copied = GarbageCollectTable(copy, *offset, store, reinterpret_cast<const Table&>(unit));
    return copied ? Visit::Continue : Visit::Stop;
  });
  if (!copied) return false;

  const auto cache = IdentifierCache::Create(copy, values);
  if (!cache) {
    QD_LOG_ERROR(kStoreCollectionLog, "Unable to write lookup table (count %u).", values.size());
    return false;
  }
  copy.write(record + offsetof(Table, cacheOffset), bytesOf(*cache));
  return true;
}

Result<Copy> emptyCopyOnDisk(uint64_t length) {
  const std::string directory = QD_TRY(temporaryDirectory());
  UniqueFile unique = QD_TRY(makeUniqueFile(directory + "/twstore-v2-XXXXXXXXXXXX"));
  PendingFile file(std::move(unique.path), std::move(unique.descriptor));
  QD_TRY(resizeFile(file.descriptor(), VM::roundToPages(length)));
  auto store = QD_TRY(Store::CreateEmpty(VM::AllocateOnDisk(file.descriptor(), length)));
  return Copy{std::move(store), std::move(file)};
}

// An empty store that can take `length` bytes without growing.
Result<Copy> emptyCopy(uint64_t length, bool preferDisk) {
  // An exact fit would grow, and a store file has no spare page, so a whole number of pages is built in memory.
  if (preferDisk && length < VM::roundToPages(length)) {
    if (auto copy = emptyCopyOnDisk(length)) {
      QD_LOG_INFO(kStoreCollectionLog, "Using file-backed storage for GC copy.");
      return copy;
    }
  }
  QD_LOG_INFO(kStoreCollectionLog, "Using in-memory storage for GC copy.");
  auto store = QD_TRY(Store::CreateEmpty(VM::Allocate(length + kAlignment)));
  return Copy{std::move(store), std::nullopt};
}

void logSaving(const Store& store, const Store& copy) {
  const double saved = kilobytes(double(store.getData().usedLength) - copy.getData().usedLength);
  if (saved < 0) {
    QD_LOG_ERROR(kStoreCollectionLog, "Failed to save space, to the order of %.3f KB.", saved);
  } else {
    QD_LOG_INFO(kStoreCollectionLog, "Saved %.3f KB.", saved);
  }
}

}  // namespace

bool IsNeeded(const Store& store, _TWStoreGarbageCollectionOptions options) {
  if (options.has(TWStoreCollect::Forced)) {
    QD_LOG_INFO(kStoreCollectionLog, "Forced. Will collect.");
    return true;
  }
  const uint32_t live = store.getData().liveLength;
  const uint32_t share = options.has(TWStoreCollect::Filling)     ? live
                         : options.has(TWStoreCollect::Amortized) ? live / 2
                                                                  : 0;
  if (const uint32_t garbage = store.getData().garbageLength(); garbage > std::max(kToleratedGarbage, share)) {
    QD_LOG_INFO(kStoreCollectionLog, "Store wastes %llu bytes. Will collect.", garbage);
    return true;
  }
  if (!options.has(TWStoreCollect::Thorough)) return false;

  bool unbalanced = false;
  store.enumerateTables([&](const Table& table) {
    if (IdentifierCache::IsBalanced(store, table.cacheOffset)) return Visit::Continue;
    QD_LOG_INFO(kStoreCollectionLog, "Identifier cache on table '%{public}s' is unbalanced. Will collect.",
                table.getName());
    unbalanced = true;
    return Visit::Stop;
  });
  return unbalanced;
}

Result<Copy> CopyAndCollect(const Store& store, _TWStoreGarbageCollectionOptions options) {
  if (!IsNeeded(store, options)) return fail(Status::CollectionNotNeeded);
  const Data& header = store.getData();
  QD_LOG_NOTICE(kStoreCollectionLog, "Performing garbage collection to try to recover %.3f KB.",
                kilobytes(header.garbageLength()));

  const auto length = collectedLength(store);
  if (!length) return fail(Status::OutOfSpace);
  const bool preferDisk = options.has(TWStoreCollect::Thorough) && header.liveLength > kLargestInMemoryCopy;
  Copy result = QD_TRY(emptyCopy(*length, preferDisk));

  Store& copy = *result.store;
  copy.put(copy.getData().generation, header.generation + 1);
  copy.put(copy.catalog().counter, header.catalog.counter);
  if (!GarbageCollectTable(copy, offsetof(Data, catalog), store, header.catalog)) return fail(Status::OutOfSpace);
  copy.reloadTableOffsets();
  logSaving(store, copy);
  if (result.file) QD_TRY(result.file->syncAndClose());
  return result;
}

bool Collect(Store& store, _TWStoreGarbageCollectionOptions options) {
  auto copy = CopyAndCollect(store, options);
  if (copy) store.takeContentsOf(std::move(copy->store));
  return copy || copy.is(Status::CollectionNotNeeded);
}

}  // namespace quodra::TWStore2::GarbageCollection
