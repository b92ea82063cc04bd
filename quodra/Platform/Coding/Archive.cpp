#include <algorithm>

#include <quodra/Platform/Coding/Archive.h>

namespace quodra {
namespace {

using ContainerLength = uint32_t;

constexpr size_t kTypicalSize = 512;
constexpr uint8_t kVarintBits = 7;
constexpr uint8_t kVarintContinues = 1 << kVarintBits;

}  // namespace

ArchiveWriter::ArchiveWriter() { _archive.bytes.resize(kTypicalSize); }

void ArchiveWriter::grow(size_t count) { _archive.bytes.resize(std::max(2 * _archive.bytes.size(), _length + count)); }

void ArchiveWriter::put(ByteView bytes) {
  if (!bytes.empty()) std::memcpy(reserve(bytes.size()), bytes.data(), bytes.size());
}

void ArchiveWriter::writeVarint(uint64_t number) {
  constexpr size_t kLongestVarint = 10;
  uint8_t* const room = reserve(kLongestVarint);
  size_t used = 0;
  for (; number >= kVarintContinues; number >>= kVarintBits) {
    room[used++] = static_cast<uint8_t>(number | kVarintContinues);
  }
  room[used++] = static_cast<uint8_t>(number);
  _length -= kLongestVarint - used;
}

void ArchiveWriter::writeSigned(int64_t number) {
  writeTag(ArchiveTag::Signed);
  writeVarint((static_cast<uint64_t>(number) << 1) ^ static_cast<uint64_t>(number >> 63));
}

void ArchiveWriter::writeUnsigned(uint64_t number) {
  writeTag(ArchiveTag::Unsigned);
  writeVarint(number);
}

void ArchiveWriter::writeReal(ArchiveTag tag, double number) {
  writeTag(tag);
  put(bytesOf(number));
}

void ArchiveWriter::writeBytes(ArchiveTag tag, ByteView bytes) {
  writeTag(tag);
  writeKey(asText(bytes));
}

void ArchiveWriter::writeKey(std::string_view key) {
  writeVarint(key.size());
  put(asBytes(key));
}

void ArchiveWriter::writeDescriptor(int descriptor) {
  auto duplicate = FileDescriptor::duplicate(descriptor);
  if (!duplicate) return fail(duplicate.error());
  writeTag(ArchiveTag::Descriptor);
  writeVarint(_archive.descriptors.size());
  _archive.descriptors.push_back(std::move(*duplicate));
}

size_t ArchiveWriter::beginContainer(ArchiveTag tag) {
  writeTag(tag);
  reserve(sizeof(ContainerLength));
  return _length;
}

void ArchiveWriter::endContainer(size_t start) {
  const size_t length = _length - start;
  if (!std::in_range<ContainerLength>(length)) return fail(makeError(Errno::FileTooLarge));
  storeUnaligned(&_archive.bytes[start - sizeof(ContainerLength)], static_cast<ContainerLength>(length));
}

void ArchiveWriter::fail(Error error) {
  if (!_error) _error = std::move(error);
}

Result<Archive> ArchiveWriter::finish() && {
  if (_error) return quodra::fail(std::move(*_error));
  _archive.bytes.resize(_length);
  return std::move(_archive);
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
  for (int shift = 0; shift < 64 && !_rest.empty(); shift += kVarintBits) {
    const uint8_t byte = _rest.front();
    _rest = _rest.subspan(1);
    number |= static_cast<uint64_t>(byte & ~kVarintContinues) << shift;
    if (!(byte & kVarintContinues)) return true;
  }
  return false;
}

std::nullopt_t ArchiveCursor::refuseItem() const {
  if (atEnd()) return _container.corrupt("A value is cut short.");
  return _container.corrupt("Values are nested too deeply.");
}

std::nullopt_t ArchiveCursor::malformedItem() const { return _container.corrupt("A value is malformed."); }

std::nullopt_t ArchiveCursor::keyCutShort() const { return _container.corrupt("A key is cut short."); }

}  // namespace quodra
