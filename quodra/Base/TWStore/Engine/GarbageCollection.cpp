#include <quodra/Base/Logs.h>
#include <quodra/Base/Status.h>
#include <quodra/Base/TWStore/Engine/GarbageCollection.h>
#include <quodra/Base/TWStore/Engine/IdentifierCache.h>
#include <quodra/Base/TWStore/Engine/Validation.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/Files.h>

namespace quodra::TWStore2::GarbageCollection {
namespace {

constexpr uint32_t kToleratedGarbage = 512 * 1024;
constexpr uint32_t kLargestInMemoryCopy = 1024 * 1024;

double kilobytes(double bytes) { return bytes / 1024; }

// What the copy will hold: its used length, and the bytes of each table's units, the catalog's first and then the
// tables' in the order in which they are enumerated.
struct Plan {
  uint64_t length = 0;
  std::vector<uint64_t> unitBytes;
};

// OutOfSpace when the units claim more bytes than the store has: they overlap, and a small damaged image could ask for
// gigabytes. When the store is to pass validation first, the walk that measures the units checks them too, and any
// problem gives ValidationFailed.
Result<Plan> planCopy(const Store& store, bool checked) {
  Plan plan;
  uint64_t units = 0;
  uint64_t caches = IdentifierCache::lengthFor(0);  // the one that every new store starts with
  bool sound = true;
  const auto measure = [&](const Table& table) {
    size_t count = 0;
    uint64_t bytes = 0;
    const auto add = [&](const Unit& unit) {
      bytes += blockLength(unit.totalLength());
      ++count;
    };
    if (checked) {
      sound = ValidateTable(
                  store, table, [](const std::string&) {}, add) &&
              sound;
    } else {
      store.enumerateUnits(table, add);
    }
    units += bytes;
    caches += IdentifierCache::lengthFor(count);
    plan.unitBytes.push_back(bytes);
    return store.isByteRangeValid(sizeof(Data), units) ? Visit::Continue : Visit::Stop;
  };
  measure(store.catalog());
  store.enumerateTables(measure);

  if (!sound) return fail(Status::ValidationFailed);
  plan.length = sizeof(Data) + units + caches;
  if (!store.isByteRangeValid(sizeof(Data), units) || plan.length >= Store::kMaxLength) return fail(Status::OutOfSpace);
  return plan;
}

// Builds the copy as the plan says. The units of an ordinary table lie side by side, so they get their room at once;
// the catalog's units are table records, each followed by its table's units and cache.
class Collector {
 public:
  // A copy built in a file names it, so that what is finished is written back while the rest is built.
  Collector(Store& copy, const Store& store, const Plan& plan, const PendingFile* file)
      : _copy(copy), _store(store), _plan(plan), _file(file) {}

  // Copies the units of `table`, whose record the copy already has at `record`, and gives that record a new cache.
  bool copyTable(Offset record, const Table& table);

  // Each unit and each cache takes an allocation of its own in the copy's generation, however its room was had.
  uint32_t allocations() const { return _allocations; }

 private:
  std::optional<Offset> room(const Table& table, uint64_t length) {
    const auto offset = _copy.extend(length);
    if (!offset)
      QD_LOG_ERROR(kStoreCollectionLog, "Unable to copy table %llx (length %u).", table.id().value, uint32_t(length));
    return offset;
  }

  void copyUnit(const Unit& unit, Offset offset, std::vector<IdentifierCache::Value>& values) {
    _copy.write(offset, _store.usedBytes().subspan(_store.getOffset(&unit), unit.totalLength()));
    values.push_back({unit.id(), offset});
    ++_allocations;
  }

  // A table is finished once the catalog's walk is past it: only the header's first page, the catalog's cache and the
  // page that the next table begins on are written again. The kernel is asked to start writing the finished pages back
  // a few megabytes at a time, so that the sync at the end waits for the last of them only.
  void writeBackFinished() {
    static constexpr uint64_t kStep = 4 * 1024 * 1024;
    const uint64_t page = VM::roundToPages(1);
    const uint64_t finished = _copy.getData().usedLength / page * page;
    if (!_file || finished < _writtenBack + kStep) return;
    startWritingBack(_file->descriptor(), _writtenBack, finished - _writtenBack);
    _writtenBack = finished;
  }

  Store& _copy;
  const Store& _store;
  const Plan& _plan;
  const PendingFile* _file;
  uint64_t _writtenBack = VM::roundToPages(1);
  size_t _nextTable = 0;
  uint32_t _allocations = 0;
};

bool Collector::copyTable(Offset record, const Table& table) {
  QD_LOG_INFO(kStoreCollectionLog, "Compacting table \"%{public}s\".", table.getName());
  if (_nextTable == _plan.unitBytes.size()) return false;
  const uint64_t unitBytes = _plan.unitBytes[_nextTable++];
  std::vector<IdentifierCache::Value> values;
  bool copied = true;
  if (_store.isCatalog(table)) {
    _store.enumerateUnits(table, [&](const Unit& unit) {
      const auto offset = room(table, unit.totalLength());
      copied = offset.has_value();
      if (copied) copyUnit(unit, *offset, values);
      copied = copied && copyTable(*offset, reinterpret_cast<const Table&>(unit));
      if (copied) writeBackFinished();
      return copied ? Visit::Continue : Visit::Stop;
    });
  } else if (unitBytes != 0) {
    const auto start = room(table, unitBytes);
    uint64_t used = 0;
    copied = start.has_value();
    if (copied) {
      _store.enumerateUnits(table, [&](const Unit& unit) {
        const uint64_t length = blockLength(unit.totalLength());
        copied = used + length <= unitBytes;
        if (!copied) return Visit::Stop;
        copyUnit(unit, Offset(*start + used), values);
        used += length;
        return Visit::Continue;
      });
    }
    copied = copied && used == unitBytes;
  }
  if (!copied) return false;

  const auto cache = IdentifierCache::Create(_copy, values);
  if (!cache) {
    QD_LOG_ERROR(kStoreCollectionLog, "Unable to write lookup table (count %u).", values.size());
    return false;
  }
  ++_allocations;
  _copy.write(record + offsetof(Table, cacheOffset), bytesOf(*cache));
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

  const Plan plan = QD_TRY(planCopy(store, options.has(TWStoreCollect::Checked)));
  const bool preferDisk = options.has(TWStoreCollect::Thorough) && header.liveLength > kLargestInMemoryCopy;
  Copy result = QD_TRY(emptyCopy(plan.length, preferDisk));

  Store& copy = *result.store;
  copy.put(copy.catalog().counter, header.catalog.counter);
  Collector collector(copy, store, plan, result.file ? &*result.file : nullptr);
  if (!collector.copyTable(offsetof(Data, catalog), header.catalog)) return fail(Status::OutOfSpace);
  copy.put(copy.getData().generation, header.generation + 1 + collector.allocations());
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
