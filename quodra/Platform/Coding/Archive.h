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

#include <cstring>
#include <memory>

#include <quodra/Platform/Core/Bytes.h>
#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Core/FileDescriptor.h>
#include <quodra/Platform/Values/URL.h>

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

namespace detail {

using ContainerLength = uint32_t;
// Set in each byte of a varint but its last.
inline constexpr uint8_t kVarintContinues = 0x80;

}  // namespace detail

// Builds one archive. For one thread.
class QD_EXPORT ArchiveWriter {
 public:
  ArchiveWriter();
  ~ArchiveWriter();
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  void writeTag(ArchiveTag tag) { *reserve(1) = static_cast<uint8_t>(tag); }
  void writeSigned(int64_t number) {
    writeTag(ArchiveTag::Signed);
    writeVarint((static_cast<uint64_t>(number) << 1) ^ static_cast<uint64_t>(number >> 63));
  }
  void writeUnsigned(uint64_t number) {
    writeTag(ArchiveTag::Unsigned);
    writeVarint(number);
  }
  void writeReal(ArchiveTag tag, double number);
  void writeBytes(ArchiveTag tag, ByteView bytes) {
    writeTag(tag);
    writeKey(asText(bytes));
  }
  // The archive gets a duplicate.
  void writeDescriptor(int descriptor);
  void writeKey(std::string_view key) {
    if (key.size() >= detail::kVarintContinues) return writeLongKey(key);
    uint8_t* const room = reserve(1 + key.size());
    room[0] = static_cast<uint8_t>(key.size());
    if (!key.empty()) std::memcpy(room + 1, key.data(), key.size());
  }

  template <class WriteContents>
  void writeContainer(ArchiveTag tag, WriteContents&& writeContents) {
    writeTag(tag);
    reserve(sizeof(detail::ContainerLength));
    const size_t start = _length;
    writeContents();
    endContainer(start);
  }

  // Spoils the archive. The first error is kept.
  void fail(Error error);
  Result<Archive> finish() &&;

 private:
  // Most numbers and lengths fit in the first byte of a varint, and are written without a call.
  void writeVarint(uint64_t number) {
    if (number >= detail::kVarintContinues) return writeLongVarint(number);
    *reserve(1) = static_cast<uint8_t>(number);
  }
  void writeLongVarint(uint64_t number);
  void writeLongKey(std::string_view key);
  void endContainer(size_t start) {
    const size_t length = _length - start;
    if (!std::in_range<detail::ContainerLength>(length)) return failTooLarge();
    storeUnaligned(_buffer.get() + start - sizeof(detail::ContainerLength),
                   static_cast<detail::ContainerLength>(length));
  }
  void failTooLarge();
  void put(ByteView bytes);
  // Room for `count` more bytes, which the caller fills.
  uint8_t* reserve(size_t count) {
    if (_capacity - _length < count) grow(count);
    uint8_t* room = _buffer.get() + _length;
    _length += count;
    return room;
  }
  void grow(size_t count);

  // The bytes are written into a buffer that is left unfilled until they are written, since an archive is written in
  // many short pieces and a vector cannot grow without filling what it adds. Most messages fit in the first buffer,
  // which the thread keeps for its next archive.
  std::unique_ptr<uint8_t[]> _buffer;
  size_t _capacity = 0;
  size_t _length = 0;
  std::vector<FileDescriptor> _descriptors;
  std::optional<Error> _error;
};

// What all the items of one decoding share. For one thread.
struct ArchiveReading {
  std::span<const FileDescriptor> descriptors;
  ByteView bytes{};  // The whole archive.
  size_t descriptorsRead = 0;
  std::optional<Error> error{};  // The first failure. Once it is set, nothing more is read.
  // The URL decoded last. A record often names one twice, such as a bundle and the folder of its icons, and it is
  // parsed once.
  std::optional<URL> lastURL{};
  // A copy of some bytes of the archive that the data decoded last lies in, and where they were copied from. Data
  // decoded near each other, such as the three of a token, share one such block instead of each making its own.
  std::shared_ptr<const uint8_t[]> dataBlock{};
  ByteView dataBlockSource{};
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
    ArchiveItem item{.depth = static_cast<uint16_t>(_container.depth + 1), .reading = _container.reading};
    if (!takeItem(item)) return std::nullopt;
    return item;
  }
  // The same into an item of this container's that is used again: only its tag, number and payload change.
  bool takeItem(ArchiveItem& item) {
    if (atEnd() || _container.depth >= kMaxDepth) {
      refuseItem();
      return false;
    }
    item.tag = static_cast<ArchiveTag>(_rest.front());
    item.number = 0;
    item.payload = {};
    _rest = _rest.subspan(1);
    if (takePayload(item)) return true;
    malformedItem();
    return false;
  }
  std::optional<std::string_view> nextKey() {
    uint64_t length = 0;
    ByteView key;
    if (!takeVarint(length) || !takeBytes(length, key)) return keyCutShort();
    return asText(key);
  }
  // Takes the next key if it is `key`, and otherwise leaves the cursor as it was.
  bool takeKey(std::string_view key) {
    if (key.size() >= detail::kVarintContinues || _rest.size() <= key.size() || _rest.front() != key.size() ||
        !sameBytes(_rest.data() + 1, key.data(), key.size()))
      return false;
    _rest = _rest.subspan(1 + key.size());
    return true;
  }

  const ArchiveItem& container() const { return _container; }

 private:
  // Keys are short, and are compared a word at a time without a call.
  static bool sameBytes(const void* one, const void* other, size_t size) {
    const auto* a = static_cast<const uint8_t*>(one);
    const auto* b = static_cast<const uint8_t*>(other);
    using Word = uint64_t;
    using Half = uint32_t;
    if (size >= sizeof(Word)) {
      for (size_t i = 0; i + sizeof(Word) < size; i += sizeof(Word)) {
        if (loadUnaligned<Word>(a + i) != loadUnaligned<Word>(b + i)) return false;
      }
      return loadUnaligned<Word>(a + size - sizeof(Word)) == loadUnaligned<Word>(b + size - sizeof(Word));
    }
    if (size >= sizeof(Half)) {
      return loadUnaligned<Half>(a) == loadUnaligned<Half>(b) &&
             loadUnaligned<Half>(a + size - sizeof(Half)) == loadUnaligned<Half>(b + size - sizeof(Half));
    }
    for (size_t i = 0; i < size; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  std::nullopt_t refuseItem() const;
  std::nullopt_t malformedItem() const;
  std::nullopt_t keyCutShort() const;

  bool takeVarint(uint64_t& number) {
    if (!_rest.empty() && !(_rest.front() & detail::kVarintContinues)) {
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
        return takeBytes(sizeof(detail::ContainerLength), item.payload) &&
               takeBytes(loadUnaligned<detail::ContainerLength>(item.payload.data()), item.payload);
    }
    return false;
  }

  ArchiveItem _container;
  ByteView _rest;
};

}  // namespace quodra
