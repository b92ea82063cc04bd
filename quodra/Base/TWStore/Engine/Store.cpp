// The image itself: making, growing and changing it.
#include <algorithm>
#include <utility>

#include <quodra/Base/Logs.h>
#include <quodra/Base/Status.h>
#include <quodra/Base/TWStore/Engine/IdentifierCache.h>
#include <quodra/Base/TWStore/Engine/Store.h>

namespace quodra::TWStore2 {
namespace {

constexpr uint64_t kCopiedDataObjects = 15;
// The smallest page size there is.
constexpr uint64_t kTouchStep = 4096;

// Both lengths start at 100, the size of the header, so the first block lies right behind it. The
// catalog has no identifier cache until CreateEmpty makes one.
Data emptyHeader() {
  const Unit catalogUnit{Unit::makeHead(Unit::Kind::Table, UnitID(kTWStoreCatalog.value)), Table::kMinPayloadLength};
  Data header{Data::kMagic, Data::kVersion, 0, sizeof(Data), sizeof(Data), {catalogUnit, {}, 0, kNoOffset}};
  header.catalog.setName(Data::kCatalogName);
  return header;
}

// The size is tested before the header is read in place. Live, used and given length must be in
// order, or the garbage count could wrap and used offsets leave the pages; a used length that is a
// multiple of 4 keeps appended blocks aligned.
bool isImage(const uint8_t* bytes, size_t length) {
  if (length < sizeof(Data) || length > Store::kMaxLength) return false;
  const auto& header = *reinterpret_cast<const Data*>(bytes);
  if (header.magic != Data::kMagic || header.version != Data::kVersion) return false;
  QD_LOG_DEBUG(kStoreLog, "Checked TWStore data with lengths %llu/%llu/%llu", length, header.liveLength,
               header.usedLength);
  return header.liveLength <= header.usedLength && header.usedLength <= length && header.usedLength >= sizeof(Data) &&
         header.usedLength % kAlignment == 0;
}

}  // namespace

Result<std::unique_ptr<Store>> Store::CreateEmpty(VM::Pages pages) {
  if (!pages) {
    QD_LOG_ERROR(kStoreLog, "Failed to create data for empty bytes argument!");
    return fail(Status::OutOfSpace);
  }
  *reinterpret_cast<Data*>(pages->bytes()) = emptyHeader();
  std::unique_ptr<Store> store(new Store(std::move(pages), sizeof(Data)));
  const Offset cache = *IdentifierCache::Create(*store, {});  // fits in the first page
  store->put(store->catalog().cacheOffset, cache);
  return store;
}

Result<std::unique_ptr<Store>> Store::CreateWithBytes(ByteView bytes) {
  if (bytes.empty()) return fail(Status::BadParameter);
  VM::Pages pages = VM::AllocateCopy(bytes, bytes.size());
  if (!pages) return fail(Status::OutOfSpace);
  if (!isImage(pages->bytes(), bytes.size())) return fail(Status::BadData);
  return std::unique_ptr<Store>(new Store(std::move(pages), bytes.size()));
}

Result<std::unique_ptr<Store>> Store::CreateWithBytesNoCopy(VM::Pages pages, size_t length) {
  if (!pages) return fail(Status::OutOfSpace);
  if (!isImage(pages->bytes(), length)) return fail(Status::BadData);
  // Whatever follows the image may be anything.
  const size_t pagesLength = pages->length();
  // Marking the pages as zeroed only from their end makes extend clear whatever it hands out of
  // them.
  return std::unique_ptr<Store>(new Store(std::move(pages), pagesLength));
}

void Store::takeContentsOf(std::unique_ptr<Store> other) {
  setBytes(std::move(other->_container), other->_zeroedFrom);
  _rooms = std::move(other->_rooms);
  ++_writeCount;
}

void Store::setBytes(VM::Pages pages, uint64_t zeroedFrom) {
  assertNotEnumeratingUnits();
  _container = std::move(pages);
  _image = _container->bytes();
  _zeroedFrom = zeroedFrom;
  _dataObjectCount = 0;
  reloadTableOffsets();
}

void Store::assertNotEnumeratingUnits() const {
  QD_ASSERT(_enumerationDepth == 0, "A store must not be changed while its units are being enumerated.");
}

// Two readers may both see 14 in the first test; the increment then gives 14 to one, which copies,
// and 15 to the other, which shares the pages. Sharing holds the container, so a later reserve
// copies the image instead of lengthening it.
UnitData Store::getHYData(ByteView bytes) const {
  // Looking first leaves the counter's cache line alone once the copies are used up.
  if (_dataObjectCount >= kCopiedDataObjects || _dataObjectCount++ >= kCopiedDataObjects) return {bytes, _container};
  const auto copy = std::make_shared<const Bytes>(bytes.begin(), bytes.end());
  return {*copy, copy};
}

VM::Pages Store::pin(const void* bytes) const {
  // The subtraction is unsigned, so an address below the image wraps to a huge distance and one
  // comparison covers both ends. Bytes outside the image give null.
  return uintptr_t(bytes) - uintptr_t(_image) < getDataAllocatedLength() ? _container : nullptr;
}

bool Store::reserve(uint64_t extra) {
  const uint64_t needed = getDataAllocatedLength() + extra;
  // With 256 KiB allocated, 100 more bytes give 512 KiB, or 4 MiB while filling. The limit is
  // tested on the smaller step, and the larger one is merely capped at it.
  uint64_t length = roundUp(needed, kGrowthStep);
  if (length > kMaxLength) return false;
  // A store being filled grows by tens of megabytes, so it grows far ahead: the mapping moves a few times, not a
  // hundred.
  if (_filling) length = std::min(roundUp(needed, kFillingStep), uint64_t(kMaxLength));

  // Pages that somebody else points into must stay where they are. Those that the kernel adds are zeros.
  const bool lengthened = _container.use_count() == 1 && _container->lengthen(length);
  VM::Pages pages = lengthened ? _container : VM::AllocateCopy(usedBytes(), length);
  if (!pages) {
    QD_LOG_ERROR(kStoreLog, "Failed to create data for database extension!");
    return false;
  }
  // Lengthened pages keep their mark, since old bytes may lie past the used length; a copy took
  // only the used bytes, so its zeros start there.
  setBytes(std::move(pages), lengthened ? _zeroedFrom : getData().usedLength);
  return true;
}

std::optional<Offset> Store::extend(uint64_t length) {
  assertNotEnumeratingUnits();
  length = blockLength(length);
  QD_LOG_DEBUG(kStoreLog, "Attempting to lengthen store by %llu bytes", length);

  Offset start = getData().usedLength;
  if (start + length >= getDataAllocatedLength()) {
    // A block that does not fit starts at the old end of the pages, and the tail before it becomes
    // garbage: with 262,144 bytes allocated, 262,000 used and 200 wanted, 144 are skipped, the
    // used length becomes 262,344 and the live length grows by 200.
    start = Offset(getDataAllocatedLength());
    if (!reserve(length)) {
      QD_LOG_ERROR(kStoreLog, "Failed to reserve %llu bytes of virtual memory", length);
      return std::nullopt;
    }
  }

  // A loaded image, or an undone transaction, may have left anything beyond the used length; fresh pages are zeros.
  const Data& header = getData();
  const uint64_t end = start + length;
  // Clearing starts at the used length rather than at the block, so a skipped tail holds no old
  // bytes either.
  if (header.usedLength < _zeroedFrom) std::fill(_image + header.usedLength, _image + std::min(end, _zeroedFrom), 0);
  // A fresh page is first written here, since a first read, as a write's comparison makes, would take a fault to map
  // the kernel's page of zeros and another to replace it.
  for (uint64_t page = roundUp(std::max<uint64_t>(_zeroedFrom, header.usedLength), kTouchStep); page < end;
       page += kTouchStep) {
    _image[page] = 0;
  }
  _zeroedFrom = std::max(_zeroedFrom, end);
  setLengths(header.generation + 1, uint32_t(start + length), uint32_t(header.liveLength + length));
  QD_LOG_DEBUG(kStoreLog, "New length of store is %llu bytes", header.liveLength);
  return start;
}

// The bytes stay where they are; just the live length falls, by the rounded block length, so 5
// counts as 8 and 0 as 4. It stops at zero when more is asked than is live.
void Store::distend(uint64_t length) {
  assertNotEnumeratingUnits();
  const Data& header = getData();
  setLengths(header.generation + 1, header.usedLength,
             header.liveLength - uint32_t(std::min<uint64_t>(blockLength(length), header.liveLength)));
}

void Store::setLengths(uint32_t generation, uint32_t usedLength, uint32_t liveLength) {
  static_assert(offsetof(Data, usedLength) == offsetof(Data, generation) + 4 &&
                offsetof(Data, liveLength) == offsetof(Data, generation) + 8);
  const Lengths lengths{generation, usedLength, liveLength};
  if (lengths == getLengths()) return;
  std::memcpy(_image + offsetof(Data, generation), lengths.data(), sizeof lengths);
  ++_writeCount;
}

Store::Lengths Store::getLengths() const {
  const Data& header = getData();
  return {header.generation, header.usedLength, header.liveLength};
}

std::optional<Offset> Store::embraceAndExtend(Offset block, uint32_t oldLength, uint64_t newLength, uint32_t room) {
  assertNotEnumeratingUnits();
  // An empty block has no bytes of its own: its offset may be where another block starts.
  const uint32_t roomy = oldLength == 0 ? 0 : _rooms.lengthOf(block);
  if (newLength <= roomy && isByteRangeValid(block, roomy)) {
    const Data& header = getData();
    setLengths(header.generation + 1, header.usedLength, header.liveLength + uint32_t(newLength - oldLength));
    return block;
  }

  const auto moved = extend(newLength + room);
  if (!moved) return std::nullopt;
  if (oldLength != 0) write(*moved, usedBytes().subspan(block, oldLength));
  // Extending counted the room as live too, so it is taken off with the old block: going from 16
  // to 24 bytes with room 8 adds 32 and removes 24, a net 8.
  distend(blockLength(oldLength) + room);
  if (roomy != 0) _rooms.erase(block);
  if (room != 0) _rooms.set(*moved, uint32_t(newLength + room));
  return moved;
}

void Store::write(Offset offset, ByteView bytes) { overwrite(offset, bytes); }

void Store::keepForUndo(Offset offset, size_t length) {
  _undos.push_back({offset, uint32_t(length)});
  _undoBytes.insert(_undoBytes.end(), _image + offset, _image + offset + length);
}

void Store::undoBackTo(size_t count, const Lengths& lengths) {
  if (_undos.size() == count && getLengths() == lengths) return;
  // Newest first, so that a byte changed from 1 to 2 and then to 3 returns to 2 and then to 1.
  for (; _undos.size() > count; _undos.pop_back()) {
    const auto [offset, length] = _undos.back();
    const size_t start = _undoBytes.size() - length;
    std::memcpy(_image + offset, &_undoBytes[start], length);
    _undoBytes.resize(start);
  }
  std::memcpy(_image + offsetof(Data, generation), lengths.data(), sizeof lengths);
  // This needs the restored used length: blocks at or past it are gone, and later ones may start
  // at the same offsets.
  _rooms.dropFrom(getData().usedLength);
  reloadTableOffsets();
}

// Bytes past the used length at the start need no saving. If an outer transaction began at 1,000
// and the store has grown to 1,500, an inner one raises the limit to 1,500, so that changes to the
// new bytes can be undone too.
Store::Transaction::Transaction(Store& store)
    : _store(store),
      _firstUndo(store._undos.size()),
      _outerUndoLimit(std::exchange(store._undoLimit, store.getData().usedLength)),
      _lengths(store.getLengths()) {}

Store::Transaction::~Transaction() {
  if (!_committed) _store.undoBackTo(_firstUndo, _lengths);
  _store._undoLimit = _outerUndoLimit;
  // An outer limit other than 0 means that another transaction is open, which may still undo what
  // this one committed, so the records stay. A used length is at least 100 and cannot be mistaken
  // for 0.
  if (_outerUndoLimit != 0) return;
  _store._undos.clear();
  _store._undoBytes.clear();
}

uint32_t Store::Rooms::lengthOf(Offset block) const { return _count == 0 ? 0 : _slots[indexOf(block)].length; }

size_t Store::Rooms::indexOf(Offset block) const {
  size_t index = home(block);
  while (_slots[index].length != 0 && _slots[index].block != block) index = next(index);
  return index;
}

// The length must not be 0, which marks a free slot. Of 64 slots 32 may fill; the next block
// doubles them, as 2 * 33 exceeds 64.
void Store::Rooms::set(Offset block, uint32_t length) {
  // At most half full, so that a look ends soon at a free slot.
  if (2 * (_count + 1) > _slots.size()) rehash(std::max<size_t>(64, 2 * _slots.size()));
  Slot& slot = _slots[indexOf(block)];
  if (slot.length == 0) ++_count;
  slot = {block, length};
}

void Store::Rooms::erase(Offset block) {
  if (_count == 0) return;
  // Merely freeing the slot would leave a gap at which indexOf stops, before blocks that had been
  // pushed past it.
  size_t hole = indexOf(block);
  if (_slots[hole].length == 0) return;
  // Each block after the hole in its run moves into it unless its own slot lies after the hole, cyclically.
  for (size_t index = next(hole); _slots[index].length != 0; index = next(index)) {
    const size_t mask = _slots.size() - 1;
    // With 64 slots, a hole at 62 and a block in slot 1, the distance to the hole is 3. A block
    // whose home is 61 has come 4 slots and moves; one whose home is 63 has come 2 and stays.
    if (((index - home(_slots[index].block)) & mask) >= ((index - hole) & mask)) {
      _slots[hole] = _slots[index];
      hole = index;
    }
  }
  _slots[hole] = {};
  --_count;
}

void Store::Rooms::dropFrom(Offset limit) {
  std::vector<Slot> kept;
  for (const Slot& slot : _slots) {
    if (slot.length != 0 && slot.block < limit) kept.push_back(slot);
  }
  _slots.assign(_slots.size(), {});
  _count = 0;
  for (const Slot& slot : kept) set(slot.block, slot.length);
}

void Store::Rooms::rehash(size_t slotCount) {
  std::vector<Slot> slots(slotCount);
  std::swap(_slots, slots);
  // The slot count must be a power of two, for this shift and for the mask in next(): 64 slots
  // give 58, which leaves the top 6 bits of the product as the index.
  _shift = 64 - std::countr_zero(slotCount);
  _count = 0;
  for (const Slot& slot : slots) {
    if (slot.length != 0) set(slot.block, slot.length);
  }
}

}  // namespace quodra::TWStore2
