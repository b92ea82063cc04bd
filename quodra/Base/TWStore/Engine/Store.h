// The engine's store: one byte image, and the tables and units in it. The rest of the system uses TWStore.h.
//
// Const members may run on many threads at once; the others must run alone. Only the header's lengths are trusted,
// having been checked at loading: no block may overlap the header, so nothing else can change them. The place of each
// table's identifier cache is checked when the tables are found; every other offset and length each time it is
// followed.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <quodra/Base/TWStore/Engine/Layout.h>
#include <quodra/Base/TWStore/Engine/VM.h>
#include <quodra/Base/TWStore/UnitData.h>
#include <quodra/Base/TWStore/Visitor.h>
#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Log/Log.h>

namespace quodra::TWStore2 {

// The buckets of a table's identifier cache, checked to lie within the used bytes. Empty when the cache is damaged.
struct CheckedCache {
  Offset buckets = 0;
  uint32_t bucketCount = 0;
  uint32_t rowShift = 0;  // bit_width(bucketCount - 1)
};

class Store {
 public:
  static constexpr uint32_t kGrowthStep = 256 * 1024;
  static constexpr uint32_t kMaxLength = UINT32_MAX / kGrowthStep * kGrowthStep;
  static constexpr uint32_t kFillingStep = 16 * kGrowthStep;

  // ---- Making

  // In `pages` when given, which must be zero-filled.
  static Result<std::unique_ptr<Store>> CreateEmpty(VM::Pages pages = VM::Allocate(kGrowthStep));
  static Result<std::unique_ptr<Store>> CreateWithBytes(ByteView bytes);
  // Takes over pages whose first `length` bytes are an image.
  static Result<std::unique_ptr<Store>> CreateWithBytesNoCopy(VM::Pages pages, size_t length);

  void takeContentsOf(std::unique_ptr<Store> other);

  // ---- Reading the image

  const Data& getData() const { return *reinterpret_cast<const Data*>(_image); }
  size_t getDataAllocatedLength() const { return _container->length(); }
  ByteView usedBytes() const { return {_image, getData().usedLength}; }
  ByteView allocatedBytes() const { return {_image, getDataAllocatedLength()}; }
  uint64_t writeCount() const { return _writeCount; }

  // While a store is being filled with many units at once, a bucket of an identifier cache that grows takes room to
  // grow into; otherwise it moves to a block of exactly its new length.
  bool isFilling() const { return _filling; }
  void setFilling(bool filling) { _filling = filling; }

  // Of an address in the image.
  Offset getOffset(const void* address) const { return Offset(static_cast<const uint8_t*>(address) - _image); }

  bool isByteRangeValid(uint64_t offset, uint64_t length) const { return offset + length <= getData().usedLength; }

  // `count` objects at `offset`; null unless they are aligned and lie between the header and the used length.
  template <StoredRecord T>
  const T* getAddress(uint64_t offset, uint32_t count = 1) const {
    const bool sound =
        offset >= sizeof(Data) && offset % alignof(T) == 0 && isByteRangeValid(offset, uint64_t(count) * sizeof(T));
    return sound ? reinterpret_cast<const T*>(_image + offset) : nullptr;
  }

  // What an earlier check has found at this offset.
  template <class T>
  const T& at(Offset offset) const {
    return *reinterpret_cast<const T*>(_image + offset);
  }

  // A data object over bytes of the image. The first few are copies, so that one stray read does not keep a
  // superseded image alive.
  UnitData getHYData(ByteView bytes) const;

  // ---- Changing the image

  // Takes zeroed bytes at the end. Whether it succeeds or not, addresses had before the call are dead after it.
  std::optional<Offset> extend(uint64_t length);
  // Counts bytes as garbage.
  void distend(uint64_t length);
  // Lengthens a block: in the room left after it when there is enough, else by moving it to a longer one at the end,
  // followed by `room` more bytes, a multiple of 4, to grow into. Room is garbage to every reader of the image, and
  // known only to this store, which forgets it when the image is replaced or a transaction that made it is undone.
  std::optional<Offset> embraceAndExtend(Offset block, uint32_t oldLength, uint64_t newLength, uint32_t room = 0);

  // Overwrites used bytes; the source may overlap them. Bytes that are equal already leave their page untouched.
  void write(Offset offset, ByteView bytes);

  // Sets a field that lies in the image.
  template <StoredRecord T>
  void put(const T& field, std::type_identity_t<T> value) {
    overwrite(getOffset(&field),
              std::span<const uint8_t, sizeof(T)>(reinterpret_cast<const uint8_t*>(&value), sizeof(T)));
  }

  // While the result lives, `bytes` stay readable even if they lie in the image and it moves.
  [[nodiscard]] VM::Pages pin(const void* bytes) const;

  // The generation and the two lengths of the header, side by side.
  using Lengths = std::array<uint32_t, 3>;

  // Undoes every change made during its life, unless it is committed. Transactions nest.
  class Transaction {
   public:
    explicit Transaction(Store& store);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit() { _committed = true; }

   private:
    Store& _store;
    const size_t _firstUndo;
    const Offset _outerUndoLimit;
    const Lengths _lengths;
    bool _committed = false;
  };

  // ---- Tables

  const Table* getTable(TableID id) const {
    const TableSlot* slot = slotOf(id);
    return slot ? &at<Table>(slot->table) : findTable(id);
  }
  const Table* getTable(std::string_view name) const;
  const Table& catalog() const { return getData().catalog; }
  bool isCatalog(const Table& table) const { return &table == &catalog(); }
  ByteView getHeader(const Table& table) const;
  // The same, found and checked with the table for a table of the slots. Empty when the table is missing too.
  ByteView getHeader(TableID id) const {
    if (const TableSlot* slot = slotOf(id)) return {_image + slot->header, slot->headerLength};
    const Table* table = findTable(id);
    return table ? getHeader(*table) : ByteView();
  }
  uint32_t getTableCount() const { return getUnitCount(catalog()); }
  void enumerateTables(Visitor<const Table&> visit) const;

  // The name must be allowed and free. Null when there is no room.
  const Table* allocateTable(std::string_view name, uint64_t headerLength);
  // Finds every table again and checks its identifier cache. Needed whenever a table record moves, one is added or
  // removed, a table gets a new cache or the used length shrinks.
  void reloadTableOffsets();

  // ---- Units

  const Unit* getUnit(const Table& table, UnitID id) const;
  // Null when the table is missing too. The cheaper of the two: the table's cache was checked when it was found.
  const Unit* getUnit(TableID table, UnitID id) const;
  uint32_t getUnitCount(const Table& table) const;
  // The visitor may write in place; anything that allocates or releases stops the process.
  void enumerateUnits(const Table& table, Visitor<const Unit&> visit) const;

  // The plain unit whose header lies at `place`, checked as a unit found through an index is, apart from its
  // identifier: aligned and whole within the used bytes. For a table kept beside an image that never changes, which
  // remembers where a unit was found.
  const Unit* getUnitAtPlace(Offset place) const {
    const Unit* unit = getAddress<Unit>(place);
    const bool sound = unit && unit->kind() == Unit::Kind::Plain && isByteRangeValid(place, unit->totalLength());
    return sound ? unit : nullptr;
  }

  // Whether a unit that lies in the used bytes is what `table` should hold under `id`.
  bool isUnitValid(const Unit& unit, const Table& table, UnitID id) const;

  // The payload starts with `contents`, and the rest is zeros. Null, with nothing changed, on failure.
  const Unit* allocateUnit(const Table& table, uint64_t payloadLength, ByteView contents = {});
  const Unit* reallocateUnit(const Table& table, const Unit& unit, uint64_t payloadLength);
  void freeUnit(const Table& table, const Unit& unit);

 private:
  struct Undo {
    Offset offset;
    uint32_t length;
  };

  // What `write` does. Most writes set one field of a few bytes, and with their length fixed they are compared and
  // copied without a call.
  template <size_t N>
  void overwrite(Offset offset, std::span<const uint8_t, N> bytes) {
    QD_ASSERT(isByteRangeValid(offset, bytes.size()), "A write must lie within the used bytes.");
    uint8_t* target = _image + offset;
    if (std::equal(bytes.begin(), bytes.end(), target)) return;
    if (offset < _undoLimit) keepForUndo(offset, bytes.size());
    std::memmove(target, bytes.data(), bytes.size());
    ++_writeCount;
  }
  void keepForUndo(Offset offset, size_t length);

  // The generation and the two lengths change in one write. Each transaction keeps those it began with, so they are not
  // kept for undoing with the other bytes.
  void setLengths(uint32_t generation, uint32_t usedLength, uint32_t liveLength);
  Lengths getLengths() const;

  Store(VM::Pages pages, uint64_t zeroedFrom) { setBytes(std::move(pages), zeroedFrom); }

  // Every byte of the pages from `zeroedFrom` on must be zero.
  void setBytes(VM::Pages pages, uint64_t zeroedFrom);
  bool reserve(uint64_t extra);
  void undoBackTo(size_t count, const Lengths& lengths);
  void assertNotEnumeratingUnits() const;

  // A table whose identifier fits the slots, as reloadTableOffsets found it. Its cache and its header area are checked
  // there, and not at each read: they stay within the used bytes until the next reload, so a write that moved them,
  // which only damage can make, leads no read astray.
  struct TableSlot {
    Offset table = kNoOffset;
    CheckedCache cache;
    Offset header = 0;
    uint32_t headerLength = 0;
  };

  const TableSlot* slotOf(TableID id) const {
    const uint32_t slot = id.value / 4;
    const bool filled = slot < _tables.size() && id.value % 4 == 0 && _tables[slot].table != kNoOffset;
    return filled ? &_tables[slot] : nullptr;
  }

  const Table* findTable(TableID id) const;
  const Unit* findUnit(const Table& table, const CheckedCache& cache, UnitID id) const;
  const Unit* unitAt(Offset offset, const Table& table, UnitID id) const;

  // The blocks made here with room after them, by offset: open addressing in one array, so that a look mostly reads
  // one cache line.
  class Rooms {
   public:
    // The whole length of the block, room included; 0 when it has no room.
    uint32_t lengthOf(Offset block) const;
    void set(Offset block, uint32_t length);
    void erase(Offset block);
    // Forgets every block at or past `limit`.
    void dropFrom(Offset limit);

   private:
    struct Slot {
      Offset block;
      uint32_t length;  // 0 in a free slot
    };

    size_t home(Offset block) const { return size_t((uint64_t(block) * 0x9E3779B97F4A7C15) >> _shift); }
    size_t next(size_t index) const { return (index + 1) & (_slots.size() - 1); }
    // The slot of the block, or the free one where it would go.
    size_t indexOf(Offset block) const;
    void rehash(size_t slotCount);

    std::vector<Slot> _slots;
    size_t _count = 0;
    int _shift = 64;
  };

  VM::Pages _container;
  uint8_t* _image = nullptr;
  // Every byte of the pages from here on is zero: none past the used length was ever written.
  uint64_t _zeroedFrom = 0;
  std::array<TableSlot, 64> _tables;  // by table identifier / 4
  uint64_t _writeCount = 0;

  // What the open transactions have overwritten. Bytes from the limit on are newer than the innermost one, which
  // drops them by restoring the used length; the limit is 0 when none is open.
  std::vector<Undo> _undos;
  Bytes _undoBytes;
  Offset _undoLimit = 0;

  Rooms _rooms;
  bool _filling = false;

  // All that readers write, kept off the cache lines that they read.
  alignas(64) mutable std::atomic<uint64_t> _enumerationDepth = 0;
  mutable std::atomic<uint64_t> _dataObjectCount = 0;
};

}  // namespace quodra::TWStore2
