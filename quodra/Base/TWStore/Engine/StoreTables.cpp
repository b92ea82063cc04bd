// The tables and units of an image.
#include <quodra/Base/Logs.h>
#include <quodra/Base/TWStore/Engine/IdentifierCache.h>
#include <quodra/Base/TWStore/Engine/Store.h>
#include <quodra/Platform/Core/ScopeExit.h>

namespace quodra::TWStore2 {
namespace {

// Every valid unit of the catalog is long enough.
const Table* asTable(const Unit* unit) { return reinterpret_cast<const Table*>(unit); }

// The number in brackets tells how far the checks got: (1) no unit header can be read at the
// offset, (2) the header is readable but its length leaves the valid range, (3) the range is fine
// but the unit does not fit the table or the identifier. The head is logged only where it can be
// read.
[[gnu::cold, gnu::noinline]] void logCorruption(const Store& store, Offset offset, const Table& table, UnitID id) {
  const Unit* unit = store.getAddress<Unit>(offset);
  if (!unit) {
    QD_LOG_FAULT(kStoreLog, "*** TWStore corruption detected (1). %llx %llx %llx", table.id().value, id.value, offset);
  } else if (!store.isByteRangeValid(offset, unit->totalLength())) {
    QD_LOG_FAULT(kStoreLog, "*** TWStore corruption detected (2). %llx %llx %llx %llx", table.id().value, id.value,
                 offset, unit->head);
  } else {
    QD_LOG_FAULT(kStoreLog, "*** TWStore corruption detected (3). %llx %llx %llx %llx", table.id().value, id.value,
                 offset, unit->head);
  }
}

}  // namespace

// Identifiers rise in steps of 4: a counter of 6 becomes 7 and yields 28. Dividing by 4 gives the
// counter back, which is how table identifiers index the slots in _tables. allocateUnit checks
// hasIdentifiersLeft() before it calls this.
UnitID Table::generateIdentifier(Store& store) const {
  const uint32_t next = counter + 1;
  store.put(counter, next);
  return UnitID(next * 4);
}

// The slower way to a table, through the catalog's identifier cache, for identifiers that have no
// slot. One beyond the slots is still looked up, so the message is a hint and not a failure.
[[gnu::noinline]] const Table* Store::findTable(TableID id) const {
  if (id == kTWStoreCatalog) return &catalog();
  if (id.value / 4 >= _tables.size()) {
    QD_LOG_DEBUG(kStoreLog,
                 "Table %llu (shifted %llu) cannot fit in the in-memory table offset list. Consider lengthening the "
                 "tableOffsets field.",
                 id.value, id.value / 4);
  }
  return asTable(getUnit(catalog(), UnitID(id.value)));
}

// Compares names record by record and stops at the first match, so the cost grows with the number
// of tables. The catalog is answered up front because it has no record in itself.
const Table* Store::getTable(std::string_view name) const {
  if (name == Data::kCatalogName) return &catalog();
  const Table* found = nullptr;
  enumerateTables([&](const Table& table) {
    if (table.getName() != name) return Visit::Continue;
    found = &table;
    return Visit::Stop;
  });
  return found;
}

ByteView Store::getHeader(const Table& table) const {
  // The record may come from the table-offset cache, so its length has not just been checked.
  const uint64_t length = table.unit.totalLength();
  if (isCatalog(table) || length < sizeof(Table) || !isByteRangeValid(getOffset(&table), length)) return {};
  // The header is whatever follows the fixed part of the record, so a record of just the minimum
  // payload has an empty one.
  return table.unit.payload().subspan(Table::kMinPayloadLength);
}

void Store::enumerateTables(Visitor<const Table&> visit) const {
  enumerateUnits(catalog(), [&](const Unit& unit) { return visit(*asTable(&unit)); });
}

// Rebuilds every slot from the catalog, clearing them first so that a freed table leaves nothing
// behind. Slots hold offsets and checked caches, so this must run whenever a table record is
// added, moved or freed, or a table gets another identifier cache.
void Store::reloadTableOffsets() {
  _tables.fill({});
  enumerateTables([&](const Table& table) {
    const uint32_t slot = table.id().value / 4;
    if (slot >= _tables.size()) return;
    const ByteView header = getHeader(table);
    _tables[slot] = {getOffset(&table), IdentifierCache::check(*this, table.cacheOffset),
                     header.empty() ? 0 : getOffset(header.data()), uint32_t(header.size())};
  });
}

const Table* Store::allocateTable(std::string_view name, uint64_t headerLength) {
  Table named{};
  named.setName(name);

  Transaction transaction(*this);
  const Unit* record = allocateUnit(catalog(), Table::kMinPayloadLength + headerLength, bytesOf(named.name));
  if (!record) return nullptr;
  // Growing the image can move it, so the record is remembered by offset and its address is worked
  // out again afterwards.
  const Offset offset = getOffset(record);
  const auto cache = IdentifierCache::Create(*this, {});
  if (!cache) return nullptr;
  put(at<Table>(offset).cacheOffset, *cache);
  transaction.commit();
  // Gives the new table its slot, now that its record names a cache.
  reloadTableOffsets();
  return &at<Table>(offset);
}

// Table records are valid only in the catalog and plain units only in other tables. The minimum
// payload is what allows a catalog unit to be read as a Table, and no record may carry the
// catalog's own identifier.
bool Store::isUnitValid(const Unit& unit, const Table& table, UnitID id) const {
  if (unit.id() != id) return false;
  if (!isCatalog(table)) return unit.kind() == Unit::Kind::Plain;
  return unit.kind() == Unit::Kind::Table && unit.payloadLength >= Table::kMinPayloadLength &&
         id.value != kTWStoreCatalog.value;
}

inline const Unit* Store::unitAt(Offset offset, const Table& table, UnitID id) const {
  const Unit* unit = getAddress<Unit>(offset);
  // The order matters: the header must be readable before its length is used, and the whole range
  // valid before the unit is judged.
  if (unit && isByteRangeValid(offset, unit->totalLength()) && isUnitValid(*unit, table, id)) return unit;
  if (offset < getData().usedLength) logCorruption(*this, offset, table, id);
  return nullptr;
}

inline const Unit* Store::findUnit(const Table& table, const CheckedCache& cache, UnitID id) const {
  IdentifierCache::prefetch(*this, table, id);
  const Offset* offset = IdentifierCache::Find(*this, cache, id);
  return offset ? unitAt(*offset, table, id) : nullptr;
}

[[gnu::flatten]] const Unit* Store::getUnit(const Table& table, UnitID id) const {
  return findUnit(table, IdentifierCache::check(*this, table.cacheOffset), id);
}

[[gnu::flatten]] const Unit* Store::getUnit(TableID tableID, UnitID id) const {
  // A slot supplies the record's offset and a cache that was checked when the slots were loaded,
  // so neither the catalog nor that check is needed again.
  if (const TableSlot* slot = slotOf(tableID)) return findUnit(at<Table>(slot->table), slot->cache, id);
  const Table* table = findTable(tableID);
  return table ? getUnit(*table, id) : nullptr;
}

void Store::enumerateUnits(const Table& table, Visitor<const Unit&> visit) const {
  ++_enumerationDepth;
  const ScopeExit leave([&] { --_enumerationDepth; });
  IdentifierCache::Enumerate(*this, table.cacheOffset, [&](UnitID id, Offset offset) {
    const Unit* unit = unitAt(offset, table, id);
    // An entry without a valid unit is passed over and the walk goes on, so getUnitCount counts
    // valid units only.
    return unit ? visit(*unit) : Visit::Continue;
  });
}

uint32_t Store::getUnitCount(const Table& table) const {
  uint32_t count = 0;
  enumerateUnits(table, [&](const Unit&) { ++count; });
  return count;
}

const Unit* Store::allocateUnit(const Table& table, uint64_t payloadLength, ByteView contents) {
  const bool isRecord = isCatalog(table);
  if (!table.hasIdentifiersLeft() || payloadLength > kMaxLength) return nullptr;
  if (isRecord && payloadLength < Table::kMinPayloadLength) return nullptr;

  // The contents are not read until the unit is written at the end, after steps that can move the
  // image, so they are pinned before the first of these.
  const auto pinned = pin(contents.data());
  Transaction transaction(*this);
  // Taken before the cache can be widened, since the record that holds this field may have moved
  // by then.
  const Offset cacheField = getOffset(&table.cacheOffset);
  const UnitID id = table.generateIdentifier(*this);
  const auto cache = IdentifierCache::WidenIfCrowded(*this, table.cacheOffset, id);
  if (!cache) return nullptr;
  // A widened cache lies at another offset. Both the table record and its slot would still name
  // the old one without these two steps.
  if (at<Offset>(cacheField) != *cache) {
    put(at<Offset>(cacheField), *cache);
    reloadTableOffsets();
  }
  const auto offset = extend(sizeof(Unit) + payloadLength);
  if (!offset || !IdentifierCache::Insert(*this, *cache, id, *offset)) return nullptr;

  put(at<Unit>(*offset),
      {Unit::makeHead(isRecord ? Unit::Kind::Table : Unit::Kind::Plain, id), uint32_t(payloadLength)});
  // A new table record starts without a cache; allocateTable fills the field in afterwards.
  if (isRecord) put(at<Table>(*offset).cacheOffset, kNoOffset);
  write(*offset + sizeof(Unit), contents);
  transaction.commit();
  return &at<Unit>(*offset);
}

const Unit* Store::reallocateUnit(const Table& table, const Unit& unit, uint64_t payloadLength) {
  const bool isRecord = isCatalog(table);
  if (payloadLength > kMaxLength || (isRecord && payloadLength < Table::kMinPayloadLength)) return nullptr;

  // A copy, because the length is overwritten when shrinking and the unit may lie elsewhere after
  // growing.
  const Unit old = unit;
  // Shrinking happens in place and keeps the address: going from 100 bytes to 60 passes 40 to
  // distend and stores the new length.
  if (payloadLength <= old.payloadLength) {
    distend(old.payloadLength - payloadLength);
    put(unit.payloadLength, uint32_t(payloadLength));
    return &unit;
  }

  Transaction transaction(*this);
  const Offset cache = table.cacheOffset;
  const auto offset = embraceAndExtend(getOffset(&unit), uint32_t(old.totalLength()), sizeof(Unit) + payloadLength);
  // The identifier stays the same and its cache entry now leads to the new offset, so later
  // lookups find the longer unit.
  if (!offset || !IdentifierCache::Insert(*this, cache, old.id(), *offset)) return nullptr;
  put(at<Unit>(*offset), {old.head, uint32_t(payloadLength)});
  transaction.commit();
  if (isRecord) reloadTableOffsets();
  return &at<Unit>(*offset);
}

// The cache entry stays but names no offset any more. The length goes to distend before anything
// changes, and freeing a table record also empties its slot through the reload.
void Store::freeUnit(const Table& table, const Unit& unit) {
  distend(unit.totalLength());
  if (const Offset* entry = IdentifierCache::Find(*this, table.cacheOffset, unit.id())) put(*entry, kNoOffset);
  if (isCatalog(table)) reloadTableOffsets();
}

}  // namespace quodra::TWStore2
