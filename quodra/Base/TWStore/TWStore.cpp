/*
 * Puts the public functions on top of the engine's Store, which a _TWStore handle owns. Functions
 * that take a handle get the store through forReading or forWriting, where the access queue is
 * checked, and then look tables and units up by identifier, because pointers into the image do not
 * outlast its growth. What the engine reports as a null pointer becomes a Status, an empty
 * optional or a zero identifier. Writes to headers and payloads share one bounds check,
 * writeWithin. Whole images travel through snapshot when encoded and CreateWithCoder when decoded.
 */
#include <quodra/Base/Defaults.h>
#include <quodra/Base/Logs.h>
#include <quodra/Base/TWStore/Engine/GarbageCollection.h>
#include <quodra/Base/TWStore/Engine/IdentifierCache.h>
#include <quodra/Base/TWStore/Engine/Show.h>
#include <quodra/Base/TWStore/Engine/Store.h>
#include <quodra/Base/TWStore/Engine/StoreFile.h>
#include <quodra/Base/TWStore/Engine/Validation.h>
#include <quodra/Base/TWStore/TWIdentifierCount.h>
#include <quodra/Base/TWStore/TWStore.h>
#include <quodra/Platform/Device/Preferences.h>

namespace quodra {

using namespace TWStore2;

namespace {

constexpr std::string_view kImageKey = "ParlonRepresentation";

// Passes an error on unchanged, so a handle is only ever made around a store that exists.
Result<std::shared_ptr<_TWStore>> handleFor(Result<std::unique_ptr<Store>> store) {
  if (!store) return fail(store.error());
  return std::make_shared<_TWStore>(std::move(*store));
}

Result<std::unique_ptr<Store>> CreateWithCoder(Decoder& decoder) {
  // The image arrives as sealed memory. It is mapped once, copy-on-write, as the store's own pages: a read-only mapping
  // beside them would only be made and thrown away.
  const auto image = decoder.decode<FileDescriptor>(kImageKey);
  if (!image) return fail(PlatformError::CoderCorrupt);
  // The length is taken from the sealed memory itself, not from a separate number in the coder. A
  // descriptor for which no sealed length can be had counts as corrupt.
  const auto length = SealedMemory::sealedLength(image->get());
  if (!length) return fail(PlatformError::CoderCorrupt);
  QD_LOG_DEBUG(kStoreLog, "Creating TWStore from Parlon coder with length %llu", *length);
  // An empty image is refused here, before anything is mapped, since a mapping of length 0 cannot
  // be made.
  if (*length == 0) return fail(Status::BadData);
  return Store::CreateWithBytesNoCopy(VM::AllocateCopyOnWrite(image->get(), *length), *length);
}

// Decided once, on the first call, and kept for the life of the process. A preference that is set
// wins either way; without one the answer follows isZorvelInternal.
bool readerAssertionsAreOn() {
  static const bool on = Preferences::ofAnyApplication()
                             .boolean("TWStoreAssertOnIncorrectQueue")
                             .value_or(_QDDefaults::sharedInstance().isZorvelInternal());
  return on;
}

// `function` is the one that the caller used, which the log names.
UnitID allocateUnit(std::string_view function, _TWStore& handle, TableID tableID, size_t payloadLength,
                    ByteView contents) {
  Store& store = handle.forWriting();
  const Table* table = store.getTable(tableID);
  // Covers both a zero identifier and one whose table is gone. The caller gets a zero identifier,
  // the same as when the store has no room.
  if (!table) {
    QD_LOG_INFO(kStoreLog, "%{public}s: no table ID supplied", function);
    return {};
  }
  const Unit* unit = store.allocateUnit(*table, payloadLength, contents);
  // The identifier is what callers keep; the unit's address is good only until the image next
  // grows.
  return unit ? unit->id() : UnitID();
}

// `area` is a payload or a header area of the store.
Result<> writeWithin(Store& store, std::optional<ByteView> area, uint32_t offset, ByteView bytes) {
  // An absent area means that the table or unit was not found, which is different from an area of
  // length 0.
  if (!area) return fail(Status::UnitNotFound);
  // The offset is tested first, so the subtraction cannot wrap, and no sum is formed that could
  // overflow. In an area of 12 bytes, 4 bytes at offset 8 fit and 5 do not.
  if (offset > area->size() || bytes.size() > area->size() - offset) {
    // The error depends on the offset alone: InvalidRange if it is less than the used length of
    // the whole store, OutOfBounds if it is not.
    return fail(offset < store.getData().usedLength ? Status::InvalidRange : Status::OutOfBounds);
  }
  // The area's address is turned into an offset within the image before the write. Writing no
  // bytes at the very end of an area succeeds and changes nothing.
  if (!bytes.empty()) store.write(store.getOffset(area->data()) + offset, bytes);
  return {};
}

}  // namespace

// ---- The handle

QD_DEFINE_CODABLE(_TWStore, Codable);

_TWStore::_TWStore(std::unique_ptr<Store> store) : _store(std::move(store)) {
  QD_ASSERT(_store, "Invalid parameter not satisfying: %@", "store != NULL");
}

// For a store that comes with an image of its contents. Noting the write count lets snapshot hand
// out that image, with no new copy, until the store is written to.
_TWStore::_TWStore(std::unique_ptr<Store> store, SealedMemory image) : _TWStore(std::move(store)) {
  _snapshot = std::move(image);
  _snapshotWriteCount = _store->writeCount();
}

_TWStore::~_TWStore() = default;

void _TWStore::encodeWithCoder(Encoder& encoder) const {
  const auto image = snapshot();
  image ? encoder.encode(kImageKey, *image) : encoder.fail(image.error());
}

// A failure is recorded in the decoder as well as shown by the null result.
std::shared_ptr<_TWStore> _TWStore::decode(Decoder& decoder) {
  auto store = handleFor(CreateWithCoder(decoder));
  if (!store) decoder.fail(store.error());
  return store.value_or(nullptr);
}

Result<SealedMemory> _TWStore::snapshot() const {
  // Readers may run at the same time, and this const method changes the cached image, so the lock
  // is needed even though the store itself is only read.
  const std::lock_guard lock(_snapshotMutex);
  // The cached image is good as long as the write count has not moved, so encoding an unchanged
  // store several times copies it once.
  if (!_snapshot || _snapshotWriteCount != _store->writeCount()) {
    const ByteView image = _store->allocatedBytes();
    QD_LOG_DEBUG(kStoreLog, "Creating page data for Parlon coder with length %llu", image.size());
    // If this fails, the old image and its count stay as they were, and the next call tries again.
    _snapshot = QD_TRY(SealedMemory::create(image));
    _snapshotWriteCount = _store->writeCount();
  }
  return *_snapshot;
}

void _TWStore::setExpectedAccessQueue(const std::optional<Queue>& queue) {
  // Held weakly, so a store does not keep its queue alive. Once the queue is gone, lock gives
  // nothing and the assertions pass.
  _accessQueue = queue ? Queue::Weak(*queue) : Queue::Weak();
  // Checking readers also needs the process-wide setting, while forWriting checks its caller
  // whenever there is a queue.
  _assertsReaders = queue && readerAssertionsAreOn();
}

std::string _TWStore::description() const {
  const TWStore2::Data& header = _store->getData();
  // The three lengths are the allocated, the used and the live one, so the gap between the last
  // two shows how much is garbage.
  return format("<%@ %p> { p = %p, length = %llu/%llu/%llu }", kClass.name, static_cast<const void*>(this), &header,
                _store->getDataAllocatedLength(), header.usedLength, header.liveLength);
}

void _TWStore::assertReading() const {
  const auto queue = _accessQueue.lock();
  QD_ASSERT(!queue || queue->isCurrent(), "The store must be read on the queue %@.", queue->label());
}

// Every change starts here. Being on the queue is not enough: on a concurrent queue, readers could
// run beside the writer unless it is in a barrier.
Store& _TWStore::forWriting() {
  const auto queue = _accessQueue.lock();
  QD_ASSERT(!queue || queue->isCurrentBarrier(), "The store must be changed in a barrier of the queue %@.",
            queue->label());
  return *_store;
}

// ---- Whole stores

Result<std::shared_ptr<_TWStore>> TWStoreCreateMutable() { return handleFor(Store::CreateEmpty()); }

Result<std::shared_ptr<_TWStore>> TWStoreCreateMutableCopy(const _TWStore& handle) {
  const Store& store = handle.forReading();
  // The copy is given the allocated length of the original, though only the used bytes are copied,
  // so it has the same room to grow.
  const size_t length = store.getDataAllocatedLength();
  return handleFor(Store::CreateWithBytesNoCopy(VM::AllocateCopy(store.usedBytes(), length), length));
}

Result<std::shared_ptr<_TWStore>> _TWStoreCreateWithURL(const URL& url) {
  LoadedStore loaded = QD_TRY(CreateWithContentsOfURL(url));
  // The image goes along with the store, so that a store that was loaded and never changed can be
  // encoded without copying it again.
  return std::make_shared<_TWStore>(std::move(loaded.store), std::move(loaded.image));
}

Result<> _TWStoreWriteToURL(const _TWStore& handle, const URL& url, const TWStoreResourceValues& resourceValues,
                            _TWStoreGarbageCollectionOptions options) {
  return writeToURL(handle.forReading(), url, resourceValues, options);
}

bool _TWStoreGarbageCollect(_TWStore& handle, _TWStoreGarbageCollectionOptions options) {
  return GarbageCollection::Collect(handle.forWriting(), options);
}

bool _TWStoreIsGarbageCollectionNeeded(const _TWStore& handle, _TWStoreGarbageCollectionOptions options) {
  return GarbageCollection::IsNeeded(handle.forReading(), options);
}

Result<std::shared_ptr<_TWStore>> _TWStoreCreateGarbageCollectedCopy(const _TWStore& handle,
                                                                     _TWStoreGarbageCollectionOptions options) {
  auto copy = QD_TRY(GarbageCollection::CopyAndCollect(handle.forReading(), options));
  return std::make_shared<_TWStore>(std::move(copy.store));
}

uint32_t TWStoreGetGeneration(const _TWStore& handle) { return handle.forReading().getData().generation; }

void TWStoreSetGeneration(_TWStore& handle, uint32_t generation) {
  Store& store = handle.forWriting();
  store.put(store.getData().generation, generation);
}

void TWStoreSetFilling(_TWStore& handle, bool filling) { handle.forWriting().setFilling(filling); }

uint64_t TWStoreGetWriteCount(const _TWStore& handle) { return handle.forReading().writeCount(); }

// ---- Tables

Result<TableID> TWStoreAddTable(_TWStore& handle, std::string_view name, uint32_t headerLength) {
  Store& store = handle.forWriting();
  // Tested before the name is judged, so a name that is already taken gives TableExists.
  if (store.getTable(name)) return fail(Status::TableExists);
  if (!Table::IsNameAllowed(name)) return fail(Status::NameNotAllowed);
  const Table* table = store.allocateTable(name, headerLength);
  if (!table) return fail(Status::OutOfSpace);
  return table->id();
}

Result<> TWStoreRemoveTable(_TWStore& handle, TableID tableID) {
  Store& store = handle.forWriting();
  // The catalog has an identifier like any table, but the other tables are units in it, so it
  // cannot be removed.
  if (!tableID || tableID == kTWStoreCatalog) return fail(Status::BadParameter);
  const Table* table = store.getTable(tableID);
  if (!table) return fail(Status::UnitNotFound);
  // A table is itself a unit of the catalog, which is why removing one is a matter of freeing that
  // unit.
  store.freeUnit(store.catalog(), table->unit);
  return {};
}

Result<TableID> TWStoreGetTableWithName(const _TWStore& handle, std::string_view name) {
  const Table* table = handle.forReading().getTable(name);
  if (!table) return fail(Status::NotFound);
  return table->id();
}

std::optional<std::string> _TWStoreCopyTableName(const _TWStore& handle, TableID tableID) {
  const Table* table = handle.forReading().getTable(tableID);
  if (!table) return std::nullopt;
  // A copy, so the name stays good when the image later moves or the table is removed.
  return std::string(table->getName());
}

bool _TWStoreIsTableBalanced(const _TWStore& handle, TableID tableID) {
  const Store& store = handle.forReading();
  const Table* table = store.getTable(tableID);
  // A table without an identifier cache counts as not balanced, as does a missing table. The
  // existence test must come first, since the balance is read from the cache.
  return table && IdentifierCache::exists(store, table->cacheOffset) &&
         IdentifierCache::IsBalanced(store, table->cacheOffset);
}

void _TWStoreEnumerateTables(const _TWStore& handle, Visitor<TableID, std::string_view, ByteView> visit) {
  const Store& store = handle.forReading();
  // The visitor gets views of the name and header, not copies, so it must copy what it wants to
  // keep.
  store.enumerateTables([&](const Table& table) { return visit(table.id(), table.getName(), store.getHeader(table)); });
}

std::optional<ByteView> TWStoreGetHeader(const _TWStore& handle, TableID tableID) {
  const Store& store = handle.forReading();
  const Table* table = store.getTable(tableID);
  if (!table) return std::nullopt;
  // A table without header bytes gives an empty view, while a missing table gives no value.
  return store.getHeader(*table);
}

Result<> TWStoreWriteToHeader(_TWStore& handle, TableID table, uint32_t offset, ByteView bytes) {
  Store& store = handle.forWriting();
  // A zero identifier is BadParameter; one that leads to no table gets UnitNotFound from
  // writeWithin.
  if (!table) return fail(Status::BadParameter);
  return writeWithin(store, TWStoreGetHeader(handle, table), offset, bytes);
}

// ---- Units

UnitID TWStoreAllocUnit(_TWStore& handle, TableID table, size_t payloadLength) {
  // The function's own name is passed so that the log tells which of the two allocating calls had
  // no table.
  return allocateUnit(__func__, handle, table, payloadLength, {});
}

UnitID TWStoreAllocUnitWithData(_TWStore& handle, TableID table, ByteView payload) {
  return allocateUnit(__func__, handle, table, payload.size(), payload);
}

UnitID TWStoreReallocUnit(_TWStore& handle, TableID tableID, UnitID id, size_t payloadLength) {
  Store& store = handle.forWriting();
  const Unit* unit = store.getUnit(tableID, id);
  // A length of 0 is refused like a missing unit. To give up a unit, use TWStoreFreeUnit.
  if (!unit || payloadLength == 0) return {};
  // The identifier stays the same, so references stored elsewhere still hold. The table needs no
  // test, as the unit was just found in it.
  return store.reallocateUnit(*store.getTable(tableID), *unit, payloadLength) ? id : UnitID();
}

void TWStoreFreeUnit(_TWStore& handle, TableID tableID, UnitID id) {
  Store& store = handle.forWriting();
  // An identifier that leads to no unit is ignored, so callers may pass one without checking it,
  // as TWArrayDispose does for an empty array.
  if (const Unit* unit = store.getUnit(tableID, id)) store.freeUnit(*store.getTable(tableID), *unit);
}

std::optional<ByteView> TWStoreGetUnit(const _TWStore& handle, TableID table, UnitID id) {
  const Unit* unit = handle.forReading().getUnit(table, id);
  if (!unit) return std::nullopt;
  return unit->payload();
}

uint32_t TWStoreGetUnitPlace(const _TWStore& handle, TableID table, UnitID id) {
  const Store& store = handle.forReading();
  const Unit* unit = store.getUnit(table, id);
  // The offset of the unit within the image, which TWStoreGetUnitAtPlace turns back into the unit.
  // 0 means that there is no such unit.
  return unit ? store.getOffset(unit) : 0;
}

std::optional<PlacedUnit> TWStoreGetUnitAtPlace(const _TWStore& handle, uint32_t place) {
  const Unit* unit = handle.forReading().getUnitAtPlace(place);
  if (!unit) return std::nullopt;
  return PlacedUnit{unit->id(), unit->payload()};
}

Result<> TWStoreWriteToUnit(_TWStore& handle, TableID table, UnitID unit, uint32_t offset, ByteView bytes) {
  Store& store = handle.forWriting();
  if (!table) return fail(Status::BadParameter);
  // The payload is looked up again by identifier, and the write must fit within its present
  // length; it never makes the unit longer.
  return writeWithin(store, TWStoreGetUnit(handle, table, unit), offset, bytes);
}

std::optional<UnitData> _TWStoreCreateDataWithUnitNoCopy(const _TWStore& handle, TableID table, UnitID id) {
  const Store& store = handle.forReading();
  const Unit* unit = store.getUnit(table, id);
  if (!unit) return std::nullopt;
  return store.getHYData(unit->payload());
}

uint32_t TWStoreGetUnitCount(const _TWStore& handle, TableID tableID) {
  const Store& store = handle.forReading();
  const Table* table = store.getTable(tableID);
  return table ? store.getUnitCount(*table) : 0;
}

uint32_t TWStoreGetIdentifierCount(const _TWStore& handle, TableID tableID) {
  const Table* table = handle.forReading().getTable(tableID);
  return table ? table->counter : 0;
}

void _TWStoreEnumerateUnits(const _TWStore& handle, TableID tableID, Visitor<UnitID, ByteView> visit) {
  const Store& store = handle.forReading();
  if (const Table* table = store.getTable(tableID)) {
    // Payloads are passed as views of the image. A missing table gives no visits and no error.
    store.enumerateUnits(*table, [&](const Unit& unit) { return visit(unit.id(), unit.payload()); });
  }
}

// ---- Diagnostics

bool _TWStoreValidate(const _TWStore& handle, TWStoreValidationOptions options) {
  // The result is the same whether or not problems are printed; PrintProblems only decides what
  // this callback does with each one.
  return Validate(handle.forReading(), options.has(TWStoreValidation::CheckUnits), [&](const std::string& problem) {
    if (options.has(TWStoreValidation::PrintProblems)) std::fprintf(stderr, "*** %s ***\n", problem.c_str());
  });
}

Result<> _TWStoreValidateUnit(const _TWStore& handle, TableID table, UnitID unit) {
  // Only asks whether the identifier leads to a unit; the payload is not examined.
  if (!handle.forReading().getUnit(table, unit)) return fail(Status::NotFound);
  return {};
}

void _TWStoreShow(const _TWStore& handle, bool showBytes, FILE* stream) {
  Show::StoreContents(handle.forReading(), showBytes, stream);
}

void _TWStoreShowTable(const _TWStore& handle, TableID tableID, bool showBytes, FILE* stream) {
  const Store& store = handle.forReading();
  // Nothing is printed for a missing table.
  if (const Table* table = store.getTable(tableID)) Show::TableContents(store, *table, showBytes, stream);
}

void _TWStoreShowUnit(const _TWStore& handle, TableID table, UnitID id, FILE* stream) {
  if (const Unit* unit = handle.forReading().getUnit(table, id)) Show::UnitContents(*unit, stream);
}

void _TWStoreShowMemoryStatistics(const _TWStore& handle, FILE* stream) {
  Show::MemoryStatistics(handle.forReading(), stream);
}

}  // namespace quodra
