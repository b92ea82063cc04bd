// The byte form of coded values. Code that only encodes and decodes needs Coder.h, not this.
//
// Every item is a tag byte and a payload. Integers and lengths are base-128 varints, least significant group first.
// A container has a 32-bit length, so that a reader can step over what it was not asked for:
//
//   Array, Set           length, items
//   Dictionary, Record   length, (key, item) pairs; a key is a length and its text
//   Object               length, the class name as a key, then as a Record
//
// An archive never leaves the machine, so fixed-size fields are in the machine's byte order.
#pragma once

#include <quodra/Platform/Core/Bytes.h>
#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Core/FileDescriptor.h>

namespace quodra {

// Coded bytes, and the descriptors that they refer to by position.
struct Archive {
  Bytes bytes;
  std::vector<FileDescriptor> descriptors;
};

enum class ArchiveTag : uint8_t {
  Nil,
  Null,
  False,
  True,
  // A varint follows; a signed one is zigzag-coded.
  Signed,
  Unsigned,
  Descriptor,
  // Eight bytes follow.
  Real,
  Date,
  // A varint length and that many bytes follow.
  String,
  Data,
  URL,
  UUID,
  // Containers.
  Array,
  Set,
  Dictionary,
  Record,
  Object,
};

// Builds one archive. For one thread.
class QD_EXPORT ArchiveWriter {
 public:
  ArchiveWriter();

  void writeTag(ArchiveTag tag) { *reserve(1) = static_cast<uint8_t>(tag); }
  void writeSigned(int64_t number);
  void writeUnsigned(uint64_t number);
  void writeReal(ArchiveTag tag, double number);
  void writeBytes(ArchiveTag tag, ByteView bytes);
  // The archive gets a duplicate.
  void writeDescriptor(int descriptor);
  void writeKey(std::string_view key);

  template <class WriteContents>
  void writeContainer(ArchiveTag tag, WriteContents&& writeContents) {
    const size_t start = beginContainer(tag);
    writeContents();
    endContainer(start);
  }

  // Spoils the archive. The first error is kept.
  void fail(Error error);
  Result<Archive> finish() &&;

 private:
  void writeVarint(uint64_t number);
  size_t beginContainer(ArchiveTag tag);
  void endContainer(size_t start);
  void put(ByteView bytes);
  // Room for `count` more bytes, which the caller fills.
  uint8_t* reserve(size_t count) {
    if (_archive.bytes.size() - _length < count) grow(count);
    uint8_t* room = _archive.bytes.data() + _length;
    _length += count;
    return room;
  }
  void grow(size_t count);

  // The bytes are written into a buffer that is longer than what has been written, since a vector cannot grow without
  // filling what it adds, and an archive is written in many short pieces.
  Archive _archive;
  size_t _length = 0;
  std::optional<Error> _error;
};

// What all the items of one decoding share. For one thread.
struct ArchiveReading {
  std::span<const FileDescriptor> descriptors;
  size_t descriptorsRead = 0;
  std::optional<Error> error{};  // The first failure. Once it is set, nothing more is read.
};

// One item whose extent is known to lie inside the archive. Its contents are not checked yet.
struct QD_EXPORT ArchiveItem {
  // Each fails the whole decoding, and returns what a Coding::read() then returns.
  std::nullopt_t fail(Error error) const;
  std::nullopt_t corrupt(std::string_view why) const;
  std::nullopt_t unexpected() const;

  int64_t signedNumber() const { return static_cast<int64_t>((number >> 1) ^ (0 - (number & 1))); }

  ArchiveTag tag = ArchiveTag::Nil;
  uint16_t depth = 0;
  uint64_t number = 0;
  ByteView payload;
  ArchiveReading* reading = nullptr;
};

// Steps through the contents of a container, trusting none of it.
class QD_EXPORT ArchiveCursor {
 public:
  // Deeper containers are refused, which bounds the decoder's stack.
  static constexpr uint16_t kMaxDepth = 256;

  explicit ArchiveCursor(const ArchiveItem& container) : _container(container), _rest(container.payload) {}

  // Also true once the decoding has failed.
  bool atEnd() const { return _rest.empty() || _container.reading->error; }
  size_t remaining() const { return _rest.size(); }
  // These give nothing only when the decoding has failed. Every field of every record comes through them, so what is
  // taken when the bytes are sound is written here, where the decoder's loops can take it in.
  std::optional<ArchiveItem> nextItem() {
    if (atEnd() || _container.depth >= kMaxDepth) return refuseItem();
    ArchiveItem item{.tag = static_cast<ArchiveTag>(_rest.front()),
                     .depth = static_cast<uint16_t>(_container.depth + 1),
                     .reading = _container.reading};
    _rest = _rest.subspan(1);
    if (!takePayload(item)) return malformedItem();
    return item;
  }
  std::optional<std::string_view> nextKey() {
    uint64_t length = 0;
    ByteView key;
    if (!takeVarint(length) || !takeBytes(length, key)) return keyCutShort();
    return asText(key);
  }

  const ArchiveItem& container() const { return _container; }

 private:
  using ContainerLength = uint32_t;
  static constexpr uint8_t kVarintContinues = 0x80;

  std::nullopt_t refuseItem() const;
  std::nullopt_t malformedItem() const;
  std::nullopt_t keyCutShort() const;

  bool takeVarint(uint64_t& number) {
    if (!_rest.empty() && !(_rest.front() & kVarintContinues)) {
      number = _rest.front();
      _rest = _rest.subspan(1);
      return true;
    }
    return takeLongVarint(number);
  }
  bool takeLongVarint(uint64_t& number);
  bool takeBytes(uint64_t count, ByteView& bytes) {
    if (count > _rest.size()) return false;
    bytes = _rest.first(count);
    _rest = _rest.subspan(count);
    return true;
  }
  bool takePayload(ArchiveItem& item) {
    using enum ArchiveTag;
    switch (item.tag) {
      case Nil:
      case Null:
      case False:
      case True: return true;
      case Signed:
      case Unsigned:
      case Descriptor: return takeVarint(item.number);
      case Real:
      case Date: return takeBytes(sizeof(double), item.payload);
      case String:
      case Data:
      case URL:
      case UUID: return takeVarint(item.number) && takeBytes(item.number, item.payload);
      case Array:
      case Set:
      case Dictionary:
      case Record:
      case Object:
        return takeBytes(sizeof(ContainerLength), item.payload) &&
               takeBytes(loadUnaligned<ContainerLength>(item.payload.data()), item.payload);
    }
    return false;
  }

  ArchiveItem _container;
  ByteView _rest;
};

}  // namespace quodra
