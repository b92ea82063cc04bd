/*
 * Holds what the inline code in the header falls back to, such as growth, long varints and
 * failures. A writer appends to one buffer through reserve() and carries its first error along
 * until finish() reports it. On the reading side a failure is stored in the ArchiveReading that
 * the items share, which makes atEnd() true and so ends the loops over a container.
 */
#include <algorithm>

#include <quodra/Platform/Coding/Archive.h>

namespace quodra {
namespace {

constexpr size_t kFirstCapacity = 4096;

// Nearly every archive fits in its first buffer, which a thread then need not allocate again.
thread_local std::unique_ptr<uint8_t[]> spareFirstBuffer;
constexpr uint8_t kVarintBits = 7;
using detail::kVarintContinues;

}  // namespace

ArchiveWriter::ArchiveWriter()
    : _buffer(spareFirstBuffer ? std::move(spareFirstBuffer)
                               : std::make_unique_for_overwrite<uint8_t[]>(kFirstCapacity)),
      _capacity(kFirstCapacity) {}

ArchiveWriter::~ArchiveWriter() {
  // finish() copies the bytes out, so the buffer is still here to give back. grow() at least
  // doubles the capacity, so an equal capacity means the first buffer.
  if (_capacity == kFirstCapacity && !spareFirstBuffer) spareFirstBuffer = std::move(_buffer);
}

void ArchiveWriter::grow(size_t count) {
  // With a capacity of 4096, 4000 bytes used and 10000 wanted, doubling gives only 8192, so 14000
  // is taken. Pointers from earlier reserve() calls are invalid afterwards.
  const size_t capacity = std::max(2 * _capacity, _length + count);
  auto larger = std::make_unique_for_overwrite<uint8_t[]>(capacity);
  std::memcpy(larger.get(), _buffer.get(), _length);
  _buffer = std::move(larger);
  _capacity = capacity;
}

void ArchiveWriter::put(ByteView bytes) {
  if (!bytes.empty()) std::memcpy(reserve(bytes.size()), bytes.data(), bytes.size());
}

void ArchiveWriter::writeLongVarint(uint64_t number) {
  // Ten groups of seven bits cover 64 bits. Unused room is given back at the end: 300 becomes 0xAC
  // 0x02, and `_length` drops by 8.
  constexpr size_t kLongestVarint = 10;
  uint8_t* const room = reserve(kLongestVarint);
  size_t used = 0;
  for (; number >= kVarintContinues; number >>= kVarintBits) {
    room[used++] = static_cast<uint8_t>(number | kVarintContinues);
  }
  room[used++] = static_cast<uint8_t>(number);
  _length -= kLongestVarint - used;
}

void ArchiveWriter::writeReal(ArchiveTag tag, double number) {
  writeTag(tag);
  put(bytesOf(number));
}

void ArchiveWriter::writeLongKey(std::string_view key) {
  writeLongVarint(key.size());
  put(asBytes(key));
}

void ArchiveWriter::writeDescriptor(int descriptor) {
  // Duplicated first, so that a failure leaves no tag behind without its position.
  auto duplicate = FileDescriptor::duplicate(descriptor);
  if (!duplicate) return fail(duplicate.error());
  writeTag(ArchiveTag::Descriptor);
  writeVarint(_descriptors.size());
  _descriptors.push_back(std::move(*duplicate));
}

void ArchiveWriter::failTooLarge() { fail(makeError(Errno::FileTooLarge)); }

void ArchiveWriter::fail(Error error) {
  if (!_error) _error = std::move(error);
}

Result<Archive> ArchiveWriter::finish() && {
  if (_error) return quodra::fail(std::move(*_error));
  return Archive{.bytes = Bytes(_buffer.get(), _buffer.get() + _length), .descriptors = std::move(_descriptors)};
}

std::nullopt_t ArchiveItem::fail(Error error) const {
  if (!reading->error) reading->error = std::move(error);
  return std::nullopt;
}

std::nullopt_t ArchiveItem::corrupt(std::string_view why) const {
  return fail(makeError(PlatformError::CoderCorrupt).withDescription(std::string(why)));
}

std::nullopt_t ArchiveItem::unexpected() const {
  if (tag == ArchiveTag::Nil) return fail(makeError(PlatformError::CoderValueNotFound));
  return corrupt("A value is not of the kind expected.");
}

bool ArchiveCursor::takeLongVarint(uint64_t& number) {
  number = 0;
  // The bound ends the loop after ten bytes, since a shift by 64 or more would be undefined.
  for (int shift = 0; shift < 64 && !_rest.empty(); shift += kVarintBits) {
    const uint8_t byte = _rest.front();
    _rest = _rest.subspan(1);
    number |= static_cast<uint64_t>(byte & ~kVarintContinues) << shift;
    if (!(byte & kVarintContinues)) return true;
  }
  return false;
}

std::nullopt_t ArchiveCursor::refuseItem() const {
  // atEnd() is also true after an earlier failure; fail() then keeps that error and drops this
  // one.
  if (atEnd()) return _container.corrupt("A value is cut short.");
  return _container.corrupt("Values are nested too deeply.");
}

std::nullopt_t ArchiveCursor::malformedItem() const { return _container.corrupt("A value is malformed."); }

std::nullopt_t ArchiveCursor::keyCutShort() const { return _container.corrupt("A key is cut short."); }

}  // namespace quodra
