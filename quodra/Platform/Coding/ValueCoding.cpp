// The codings of the platform's own types.

#include <cstring>
#include <functional>

#include <quodra/Platform/Coding/Coder.h>
#include <quodra/Platform/Files/SealedMemory.h>
#include <quodra/Platform/Values/URL.h>
#include <quodra/Platform/Values/UUID.h>

namespace quodra {
namespace {

using Tag = ArchiveTag;

template <class T>
std::optional<T> valueOrFail(const ArchiveItem& item, Result<T> result) {
  if (!result) return item.fail(result.error());
  return std::move(*result);
}

template <class T>
std::optional<Value> readAsValue(const ArchiveItem& item) {
  std::optional<T> value = Coding<T>::read(item);
  if (!value) return std::nullopt;
  return Value(std::move(*value));
}

std::optional<Value> readSet(ArchiveItem item) {
  item.tag = Tag::Array;
  const std::optional<Array> elements = Coding<Array>::read(item);
  if (!elements) return std::nullopt;
  return Value::set(*elements);
}

}  // namespace

void Coding<bool>::write(ArchiveWriter& writer, const bool& value) { writer.writeTag(value ? Tag::True : Tag::False); }
std::optional<bool> Coding<bool>::read(const ArchiveItem& item) {
  if (item.tag != Tag::True && item.tag != Tag::False) return item.unexpected();
  return item.tag == Tag::True;
}

void Coding<double>::write(ArchiveWriter& writer, const double& value) { writer.writeReal(Tag::Real, value); }
std::optional<double> Coding<double>::read(const ArchiveItem& item) {
  if (item.tag != Tag::Real) return item.unexpected();
  return loadUnaligned<double>(item.payload.data());
}

void Coding<Date>::write(ArchiveWriter& writer, const Date& value) { writer.writeReal(Tag::Date, value.seconds); }
std::optional<Date> Coding<Date>::read(const ArchiveItem& item) {
  if (item.tag != Tag::Date) return item.unexpected();
  return loadUnaligned<Date>(item.payload.data());
}

std::optional<std::string> Coding<std::string>::read(const ArchiveItem& item) {
  if (item.tag != Tag::String) return item.unexpected();
  return std::string(asText(item.payload));
}

void Coding<Bytes>::write(ArchiveWriter& writer, const Bytes& value) { writer.writeBytes(Tag::Data, value); }
std::optional<Bytes> Coding<Bytes>::read(const ArchiveItem& item) {
  if (item.tag != Tag::Data) return item.unexpected();
  return copyBytes(item.payload);
}

void Coding<Data>::write(ArchiveWriter& writer, const Data& value) { writer.writeBytes(Tag::Data, value); }
// Data share a copy of the bytes from the first of them to at least this many bytes on, unless the archive ends
// sooner, so that what a short one keeps alive stays short.
constexpr size_t kDataBlockBytes = 256;

// The bytes are copied with those that follow them into a block that data decoded behind them share.
std::optional<Data> Coding<Data>::read(const ArchiveItem& item) {
  if (item.tag != Tag::Data) return item.unexpected();
  const ByteView payload = item.payload;
  ArchiveReading& reading = *item.reading;
  const ByteView source = reading.dataBlockSource;
  const auto lies = [](ByteView inner, ByteView outer) {
    const std::less_equal<const uint8_t*> notAfter;
    return !outer.empty() && notAfter(outer.data(), inner.data()) &&
           notAfter(inner.data() + inner.size(), outer.data() + outer.size());
  };
  if (payload.empty()) return Data();
  if (!lies(payload, source)) {
    const ByteView archive = reading.bytes;
    ByteView copied = payload;
    if (lies(payload, archive)) {
      const size_t behind = archive.size() - static_cast<size_t>(payload.data() - archive.data());
      copied = ByteView(payload.data(), std::min(behind, std::max(payload.size(), kDataBlockBytes)));
    }
    auto block = std::make_shared_for_overwrite<uint8_t[]>(copied.size());
    std::memcpy(block.get(), copied.data(), copied.size());
    reading.dataBlock = std::move(block);
    reading.dataBlockSource = copied;
  }
  const uint8_t* const start = reading.dataBlock.get() + (payload.data() - reading.dataBlockSource.data());
  return Data(ByteView(start, payload.size()), reading.dataBlock);
}

void Coding<URL>::write(ArchiveWriter& writer, const URL& value) {
  writer.writeBytes(Tag::URL, asBytes(value.string()));
}
std::optional<URL> Coding<URL>::read(const ArchiveItem& item) {
  if (item.tag != Tag::URL) return item.unexpected();
  const std::string_view text = asText(item.payload);
  std::optional<URL>& last = item.reading->lastURL;
  if (last && last->string() == text) return last;
  std::optional<URL> url = URL::parse(text);
  if (!url) return item.corrupt("A URL is malformed.");
  // Only a URL that is its own text stands for the next one of that text.
  if (url->string() == text) last = url;
  return url;
}

void Coding<UUID>::write(ArchiveWriter& writer, const UUID& value) { writer.writeBytes(Tag::UUID, value.bytes); }
std::optional<UUID> Coding<UUID>::read(const ArchiveItem& item) {
  if (item.tag != Tag::UUID || item.payload.size() != sizeof(UUID)) return item.unexpected();
  return UUID::fromBytes(item.payload);
}

void Coding<Dictionary>::write(ArchiveWriter& writer, const Dictionary& value) {
  writer.writeContainer(Tag::Dictionary, [&] {
    for (const Dictionary::Entry& entry : value) Encoder(writer).encode(entry.first, entry.second);
  });
}
std::optional<Dictionary> Coding<Dictionary>::read(const ArchiveItem& item) {
  if (item.tag != Tag::Dictionary) return item.unexpected();
  Dictionary dictionary;
  for (ArchiveCursor cursor(item); !cursor.atEnd();) {
    const std::optional<std::string_view> key = cursor.nextKey();
    if (auto value = detail::readElement<Value>(cursor)) dictionary.set(*key, std::move(*value));
  }
  if (item.reading->error) return std::nullopt;
  return dictionary;
}

void Coding<Value>::write(ArchiveWriter& writer, const Value& value) {
  using Kind = Value::Kind;
  switch (value.kind()) {
    case Kind::Absent: return writer.writeTag(Tag::Nil);
    case Kind::Null: return writer.writeTag(Tag::Null);
    case Kind::Boolean: return Coding<bool>::write(writer, value.isTrue());
    case Kind::Signed: return writer.writeSigned(*value.integer());
    case Kind::Unsigned: return writer.writeUnsigned(*value.unsignedInteger());
    case Kind::Real: return Coding<double>::write(writer, *value.real());
    case Kind::String: return Coding<std::string>::write(writer, *value.string());
    case Kind::Data: return Coding<Data>::write(writer, *value.data());
    case Kind::Date: return Coding<Date>::write(writer, *value.date());
    case Kind::Dictionary: return Coding<Dictionary>::write(writer, value.entries());
    case Kind::URL: return Coding<URL>::write(writer, *value.url());
    case Kind::UUID: return Coding<UUID>::write(writer, *value.uuid());
    case Kind::Array:
    case Kind::Set:
      return writer.writeContainer(value.is(Kind::Set) ? Tag::Set : Tag::Array, [&] {
        for (const Value& element : value.elements()) write(writer, element);
      });
  }
}
std::optional<Value> Coding<Value>::read(const ArchiveItem& item) {
  switch (item.tag) {
    case Tag::Nil: return Value();
    case Tag::Null: return Value::null();
    case Tag::False:
    case Tag::True: return Value(item.tag == Tag::True);
    case Tag::Signed: return Value(item.signedNumber());
    case Tag::Unsigned: return Value(item.number);
    case Tag::Real: return readAsValue<double>(item);
    case Tag::String: return readAsValue<std::string>(item);
    case Tag::Data: return readAsValue<Data>(item);
    case Tag::Date: return readAsValue<Date>(item);
    case Tag::Array: return readAsValue<Array>(item);
    case Tag::Set: return readSet(item);
    case Tag::Dictionary: return readAsValue<Dictionary>(item);
    case Tag::URL: return readAsValue<URL>(item);
    case Tag::UUID: return readAsValue<UUID>(item);
    default: return item.unexpected();
  }
}

void Coding<Error>::write(ArchiveWriter& writer, const Error& value) {
  writer.writeContainer(Tag::Record, [&] {
    Encoder encoder(writer);
    encoder.encode("domain", value.domain());
    encoder.encode("code", value.code());
    encoder.encodeIfAny("userInfo", value.userInfo().empty() ? nullptr : &value.userInfo());
    encoder.encodeIfAny("underlying", value.underlying());
  });
}
std::optional<Error> Coding<Error>::read(const ArchiveItem& item) {
  if (item.tag != Tag::Record) return item.unexpected();
  Decoder decoder{ArchiveCursor(item)};
  auto domain = decoder.require<std::string>("domain");
  Error error = Error::inDomainNamed(std::move(domain), decoder.require<int>("code"));
  if (auto userInfo = decoder.decode<Dictionary>("userInfo")) error = error.withUserInfo(std::move(*userInfo));
  if (auto cause = decoder.decode<Error>("underlying")) error = error.withUnderlying(std::move(*cause));
  if (decoder.failed()) return std::nullopt;
  return error;
}

void Coding<FileDescriptor>::write(ArchiveWriter& writer, const FileDescriptor& value) {
  writer.writeDescriptor(value.get());
}
std::optional<FileDescriptor> Coding<FileDescriptor>::read(const ArchiveItem& item) {
  if (item.tag != Tag::Descriptor) return item.unexpected();
  // No more are handed out than came, so that a few bytes cannot use up the reader's descriptors.
  const std::span descriptors = item.reading->descriptors;
  if (item.number >= descriptors.size() || item.reading->descriptorsRead++ >= descriptors.size()) {
    return item.corrupt("A descriptor is missing.");
  }
  return valueOrFail(item, FileDescriptor::duplicate(descriptors[item.number].get()));
}

void Coding<SealedMemory>::write(ArchiveWriter& writer, const SealedMemory& value) {
  writer.writeDescriptor(value.descriptor());
}
std::optional<SealedMemory> Coding<SealedMemory>::read(const ArchiveItem& item) {
  std::optional<FileDescriptor> descriptor = Coding<FileDescriptor>::read(item);
  if (!descriptor) return std::nullopt;
  return valueOrFail(item, SealedMemory::adopt(std::move(*descriptor)));
}

}  // namespace quodra
