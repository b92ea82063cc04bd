// A store: named tables of variable-length units in one growable byte image (docs/store-format.md), and the plain
// functions through which the rest of the system uses it. Strings, arrays, maps and bindings are built on these.
//
// A function that takes `const _TWStore&` is a reader; any number may run at once, and they take no lock. One that
// takes `_TWStore&` is a writer and must run alone. A writer that fails leaves the store as it was.
//
// Readers hand out views and pointers into the image. Any write may move the image, so across a write keep
// identifiers and copies, never views. Passing a view to the writer itself is fine.
#pragma once

#include <bit>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <quodra/Base/Status.h>
#include <quodra/Base/TWStore/Identifiers.h>
#include <quodra/Base/TWStore/Options.h>
#include <quodra/Base/TWStore/UnitData.h>
#include <quodra/Base/TWStore/Visitor.h>
#include <quodra/Platform/Coding/Coder.h>
#include <quodra/Platform/Core/Bytes.h>
#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Files/SealedMemory.h>
#include <quodra/Platform/Queues/Queue.h>

namespace quodra {

namespace TWStore2 {
class Store;
}

class _TWStore final : public Codable {
 public:
  QD_CODABLE;

  explicit _TWStore(std::unique_ptr<TWStore2::Store> store);
  // A store whose image, until its first write, is the bytes of `image`, which receivers then get as they are.
  _TWStore(std::unique_ptr<TWStore2::Store> store, SealedMemory image);
  ~_TWStore() override;

  // The image crosses processes as sealed memory. Until the next write every receiver gets the same pages, and shares
  // them until it writes to its own store. Encoding reads the image, so no writer may run meanwhile.
  void encodeWithCoder(Encoder& encoder) const override;
  static std::shared_ptr<_TWStore> decode(Decoder& decoder);

  // From now on writers must be barriers of this queue and, where reader assertions are on, readers must run on it.
  // The queue is held weakly. Set it before the store is shared.
  void setExpectedAccessQueue(const std::optional<Queue>& queue);

  std::string description() const;

  // The engine, for the files of this folder. Both stop the process when called off the expected queue.
  const TWStore2::Store& forReading() const {
    if (_assertsReaders) assertReading();
    return *_store;
  }
  TWStore2::Store& forWriting();

 private:
  void assertReading() const;
  Result<SealedMemory> snapshot() const;

  const std::unique_ptr<TWStore2::Store> _store;
  Queue::Weak _accessQueue;
  bool _assertsReaders = false;

  mutable std::mutex _snapshotMutex;
  mutable std::optional<SealedMemory> _snapshot;
  mutable uint64_t _snapshotWriteCount = 0;
};

// ---- Whole stores

Result<std::shared_ptr<_TWStore>> TWStoreCreateMutable();

// The copy has no expected queue.
Result<std::shared_ptr<_TWStore>> TWStoreCreateMutableCopy(const _TWStore& store);

// BadData unless the file begins with a sound header. The rest is checked as it is read, or by _TWStoreValidate.
Result<std::shared_ptr<_TWStore>> _TWStoreCreateWithURL(const URL& url);

inline void _TWStoreSetExpectedAccessQueue(_TWStore& store, const std::optional<Queue>& queue) {
  store.setExpectedAccessQueue(queue);
}

// Writes and synchronises a new file, collected when that is worthwhile; a failure leaves none. The path must be free:
// write to a temporary name and rename that over the file to be replaced. Checked: a store that does not pass
// validation with unit checks gives ValidationFailed, and nothing is written.
Result<> _TWStoreWriteToURL(const _TWStore& store, const URL& url, const TWStoreResourceValues& resourceValues = {},
                            _TWStoreGarbageCollectionOptions options = {});

// Collection keeps every identifier. True also when none was needed.
bool _TWStoreGarbageCollect(_TWStore& store, _TWStoreGarbageCollectionOptions options = {});
bool _TWStoreIsGarbageCollectionNeeded(const _TWStore& store, _TWStoreGarbageCollectionOptions options = {});

// CollectionNotNeeded when there is too little to gain.
Result<std::shared_ptr<_TWStore>> _TWStoreCreateGarbageCollectedCopy(const _TWStore& store,
                                                                     _TWStoreGarbageCollectionOptions options = {});

// Stored in the image. It rises with every allocation and release, but not with a write in place.
uint32_t TWStoreGetGeneration(const _TWStore& store);
void TWStoreSetGeneration(_TWStore& store, uint32_t generation);

// While set, the store expects many units at once, as when a database is seeded: the buckets of its identifier caches
// grow with room, which costs garbage now and saves moving them at every unit. A collection packs them again.
void TWStoreSetFilling(_TWStore& store, bool filling);

// Rises with every change of any kind made through this handle: if two readings agree, nothing changed in between.
uint64_t TWStoreGetWriteCount(const _TWStore& store);

// ---- Tables

// The table's header area starts out as zeros. Fails with TableExists, NameNotAllowed or OutOfSpace.
Result<TableID> TWStoreAddTable(_TWStore& store, std::string_view name, uint32_t headerLength = 0);
Result<> TWStoreRemoveTable(_TWStore& store, TableID table);

// NotFound when there is none.
Result<TableID> TWStoreGetTableWithName(const _TWStore& store, std::string_view name);
std::optional<std::string> _TWStoreCopyTableName(const _TWStore& store, TableID table);
bool _TWStoreIsTableBalanced(const _TWStore& store, TableID table);

// The visitor gets each table's identifier, name and header area.
void _TWStoreEnumerateTables(const _TWStore& store, Visitor<TableID, std::string_view, ByteView> visit);

std::optional<ByteView> TWStoreGetHeader(const _TWStore& store, TableID table);
Result<> TWStoreWriteToHeader(_TWStore& store, TableID table, uint32_t offset, ByteView bytes);

// ---- Units

// These three give no unit when they fail. New bytes are zeros; resizing keeps the identifier and the contents.
[[nodiscard]] UnitID TWStoreAllocUnit(_TWStore& store, TableID table, size_t payloadLength);
[[nodiscard]] UnitID TWStoreAllocUnitWithData(_TWStore& store, TableID table, ByteView payload);
[[nodiscard]] UnitID TWStoreReallocUnit(_TWStore& store, TableID table, UnitID unit, size_t payloadLength);

void TWStoreFreeUnit(_TWStore& store, TableID table, UnitID unit);

// The payload, which is aligned to 4 bytes.
std::optional<ByteView> TWStoreGetUnit(const _TWStore& store, TableID table, UnitID unit);

// Where a unit lies in the image, and the unit that lies at such a place, for a table kept beside a store that never
// changes: a read by place takes no index. The place is never 0, which stands for none. A unit at a place is checked as
// any read's is, except that only the caller knows which table and identifier it expects there.
uint32_t TWStoreGetUnitPlace(const _TWStore& store, TableID table, UnitID unit);
struct PlacedUnit {
  UnitID id;
  ByteView payload;
};
std::optional<PlacedUnit> TWStoreGetUnitAtPlace(const _TWStore& store, uint32_t place);

// Overwrites part of the payload. Fails with UnitNotFound, or InvalidRange when the bytes do not fit.
Result<> TWStoreWriteToUnit(_TWStore& store, TableID table, UnitID unit, uint32_t offset, ByteView bytes);

// The payload in a form that outlives growth, collection and the store itself.
std::optional<UnitData> _TWStoreCreateDataWithUnitNoCopy(const _TWStore& store, TableID table, UnitID unit);

// Takes as long as an enumeration.
uint32_t TWStoreGetUnitCount(const _TWStore& store, TableID table);

// In no useful order. The visitor may write in place, but allocating, resizing or freeing stops the process.
void _TWStoreEnumerateUnits(const _TWStore& store, TableID table, Visitor<UnitID, ByteView> visit);

// ---- Units as records

// The record at the start of a payload or header area; null when that is missing or too short.
template <StoredRecord Record>
const Record* recordIn(std::optional<ByteView> bytes) {
  return bytes && bytes->size() >= sizeof(Record) ? reinterpret_cast<const Record*>(bytes->data()) : nullptr;
}

template <StoredRecord Record>
const Record* TWStoreGetRecord(const _TWStore& store, TableID table, UnitID unit) {
  return recordIn<Record>(TWStoreGetUnit(store, table, unit));
}

// The record of `unit` when it lies at `place`.
template <StoredRecord Record>
const Record* TWStoreGetRecordAtPlace(const _TWStore& store, UnitID unit, uint32_t place) {
  const std::optional<PlacedUnit> placed = TWStoreGetUnitAtPlace(store, place);
  return placed && placed->id == unit ? recordIn<Record>(placed->payload) : nullptr;
}

// A copy, to keep across a write.
template <StoredRecord Record>
std::optional<Record> TWStoreCopyRecord(const _TWStore& store, TableID table, UnitID unit) {
  const Record* record = TWStoreGetRecord<Record>(store, table, unit);
  return record ? std::optional(*record) : std::nullopt;
}

template <StoredRecord Record>
[[nodiscard]] UnitOf<Record> TWStoreAllocRecord(_TWStore& store, TableID table, const Record& record) {
  return UnitOf<Record>(TWStoreAllocUnitWithData(store, table, bytesOf(record)));
}

template <StoredRecord Record>
Result<> TWStoreWriteRecord(_TWStore& store, TableID table, UnitID unit, const Record& record) {
  return TWStoreWriteToUnit(store, table, unit, 0, bytesOf(record));
}

// Calls `change(Record&)` on a copy and writes that back. `change` may itself write to the store.
template <StoredRecord Record, std::invocable<Record&> Change>
Result<> TWStoreUpdateRecord(_TWStore& store, TableID table, UnitID unit, Change&& change) {
  auto record = TWStoreCopyRecord<Record>(store, table, unit);
  if (!record) return fail(Status::UnitNotFound);
  change(*record);
  return TWStoreWriteRecord(store, table, unit, *record);
}

// As _TWStoreEnumerateUnits, passing over units too short for a Record.
template <StoredRecord Record>
void TWStoreEnumerateRecords(const _TWStore& store, TableID table, VisitorOf<UnitOf<Record>, const Record&> visit) {
  _TWStoreEnumerateUnits(store, table, [&](UnitID unit, ByteView payload) {
    const Record* record = recordIn<Record>(payload);
    return record ? visit(UnitOf<Record>(unit), *record) : Visit::Continue;
  });
}

// ---- Diagnostics

bool _TWStoreValidate(const _TWStore& store, TWStoreValidationOptions options);

// NotFound unless the unit exists and is sound.
Result<> _TWStoreValidateUnit(const _TWStore& store, TableID table, UnitID unit);

void _TWStoreShow(const _TWStore& store, bool showBytes, FILE* stream);
void _TWStoreShowTable(const _TWStore& store, TableID table, bool showBytes, FILE* stream);
void _TWStoreShowUnit(const _TWStore& store, TableID table, UnitID unit, FILE* stream);
void _TWStoreShowMemoryStatistics(const _TWStore& store, FILE* stream);

}  // namespace quodra
