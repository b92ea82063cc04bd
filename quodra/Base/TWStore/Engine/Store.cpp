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

Data emptyHeader() {
  const Unit catalogUnit{Unit::makeHead(Unit::Kind::Table, UnitID(kTWStoreCatalog.value)), Table::kMinPayloadLength};
  Data header{Data::kMagic, Data::kVersion, 0, sizeof(Data), sizeof(Data), {catalogUnit, {}, 0, kNoOffset}};
  header.catalog.setName(Data::kCatalogName);
  return header;
}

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
  std::unique_ptr<Store> store(new Store(std::move(pages)));
  const Offset cache = *IdentifierCache::Create(*store, {});  // fits in the first page
  store->put(store->catalog().cacheOffset, cache);
  return store;
}

Result<std::unique_ptr<Store>> Store::CreateWithBytes(ByteView bytes) {
  if (bytes.empty()) return fail(Status::BadParameter);
  return CreateWithBytesNoCopy(VM::AllocateCopy(bytes, bytes.size()), bytes.size());
}

Result<std::unique_ptr<Store>> Store::CreateWithBytesNoCopy(VM::Pages pages, size_t length) {
  if (!pages) return fail(Status::OutOfSpace);
  if (!isImage(pages->bytes(), length)) return fail(Status::BadData);
  return std::unique_ptr<Store>(new Store(std::move(pages)));
}

void Store::takeContentsOf(std::unique_ptr<Store> other) {
  setBytes(std::move(other->_container));
  _roomyBlocks = std::move(other->_roomyBlocks);
  ++_writeCount;
}

void Store::setBytes(VM::Pages pages) {
  assertNotEnumeratingUnits();
  _container = std::move(pages);
  _image = _container->bytes();
  _dataObjectCount = 0;
  reloadTableOffsets();
}

void Store::assertNotEnumeratingUnits() const {
  QD_ASSERT(_enumerationDepth == 0, "A store must not be changed while its units are being enumerated.");
}

UnitData Store::getHYData(ByteView bytes) const {
  // Looking first leaves the counter's cache line alone once the copies are used up.
  if (_dataObjectCount >= kCopiedDataObjects || _dataObjectCount++ >= kCopiedDataObjects) return {bytes, _container};
  const auto copy = std::make_shared<const Bytes>(bytes.begin(), bytes.end());
  return {*copy, copy};
}

VM::Pages Store::pin(const void* bytes) const {
  return uintptr_t(bytes) - uintptr_t(_image) < getDataAllocatedLength() ? _container : nullptr;
}

bool Store::reserve(uint64_t extra) {
  const uint64_t length = roundUp(getDataAllocatedLength() + extra, kGrowthStep);
  if (length > kMaxLength) return false;

  // Pages that somebody else points into must stay where they are.
  const bool lengthened = _container.use_count() == 1 && _container->lengthen(length);
  VM::Pages pages = lengthened ? _container : VM::AllocateCopy(usedBytes(), length);
  if (!pages) {
    QD_LOG_ERROR(kStoreLog, "Failed to create data for database extension!");
    return false;
  }
  setBytes(std::move(pages));
  return true;
}

std::optional<Offset> Store::extend(uint64_t length) {
  assertNotEnumeratingUnits();
  length = blockLength(length);
  QD_LOG_DEBUG(kStoreLog, "Attempting to lengthen store by %llu bytes", length);

  Offset start = getData().usedLength;
  if (start + length >= getDataAllocatedLength()) {
    start = Offset(getDataAllocatedLength());
    if (!reserve(length)) {
      QD_LOG_ERROR(kStoreLog, "Failed to reserve %llu bytes of virtual memory", length);
      return std::nullopt;
    }
  }

  // A loaded image, or an undone transaction, may have left anything beyond the used length.
  const Data& header = getData();
  std::fill(_image + header.usedLength, _image + start + length, 0);
  setLengths(header.generation + 1, uint32_t(start + length), uint32_t(header.liveLength + length));
  QD_LOG_DEBUG(kStoreLog, "New length of store is %llu bytes", header.liveLength);
  return start;
}

void Store::distend(uint64_t length) {
  assertNotEnumeratingUnits();
  const Data& header = getData();
  setLengths(header.generation + 1, header.usedLength,
             header.liveLength - uint32_t(std::min<uint64_t>(blockLength(length), header.liveLength)));
}

void Store::setLengths(uint32_t generation, uint32_t usedLength, uint32_t liveLength) {
  static_assert(offsetof(Data, usedLength) == offsetof(Data, generation) + 4 &&
                offsetof(Data, liveLength) == offsetof(Data, generation) + 8);
  const std::array<uint32_t, 3> lengths{generation, usedLength, liveLength};
  overwrite(offsetof(Data, generation),
            std::span<const uint8_t, sizeof lengths>(reinterpret_cast<const uint8_t*>(lengths.data()), sizeof lengths));
}

std::optional<Offset> Store::embraceAndExtend(Offset block, uint32_t oldLength, uint64_t newLength, uint32_t room) {
  assertNotEnumeratingUnits();
  // An empty block has no bytes of its own: its offset may be where another block starts.
  const auto roomy = oldLength == 0 ? _roomyBlocks.end() : _roomyBlocks.find(block);
  if (roomy != _roomyBlocks.end() && newLength <= roomy->second && isByteRangeValid(block, roomy->second)) {
    const Data& header = getData();
    setLengths(header.generation + 1, header.usedLength, header.liveLength + uint32_t(newLength - oldLength));
    return block;
  }

  const auto moved = extend(newLength + room);
  if (!moved) return std::nullopt;
  if (oldLength != 0) write(*moved, usedBytes().subspan(block, oldLength));
  distend(blockLength(oldLength) + room);
  if (roomy != _roomyBlocks.end()) _roomyBlocks.erase(roomy);
  if (room != 0) _roomyBlocks[*moved] = uint32_t(newLength + room);
  return moved;
}

void Store::write(Offset offset, ByteView bytes) { overwrite(offset, bytes); }

void Store::keepForUndo(Offset offset, size_t length) {
  _undos.push_back({offset, uint32_t(length)});
  _undoBytes.insert(_undoBytes.end(), _image + offset, _image + offset + length);
}

void Store::undoBackTo(size_t count) {
  if (_undos.size() == count) return;
  for (; _undos.size() > count; _undos.pop_back()) {
    const auto [offset, length] = _undos.back();
    const size_t start = _undoBytes.size() - length;
    std::memcpy(_image + offset, &_undoBytes[start], length);
    _undoBytes.resize(start);
  }
  std::erase_if(_roomyBlocks, [&](const auto& block) { return block.first >= getData().usedLength; });
  reloadTableOffsets();
}

Store::Transaction::Transaction(Store& store)
    : _store(store),
      _firstUndo(store._undos.size()),
      _outerUndoLimit(std::exchange(store._undoLimit, store.getData().usedLength)) {}

Store::Transaction::~Transaction() {
  if (!_committed) _store.undoBackTo(_firstUndo);
  _store._undoLimit = _outerUndoLimit;
  if (_outerUndoLimit != 0) return;
  _store._undos.clear();
  _store._undoBytes.clear();
}

}  // namespace quodra::TWStore2
