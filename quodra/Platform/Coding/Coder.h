// Keyed secure coding: how values and objects cross between processes. An Encoder or Decoder belongs to the call that
// it is handed to.
//
// The C++ type that a decoder asks for is its allow-list. Nothing of another kind or class is ever constructed, and a
// mismatch anywhere fails the whole decoding with PlatformError::CoderCorrupt.
//
// Numbers, enumerations, flags, strings, Value and what it holds, errors, descriptors, sealed memory, and optionals,
// vectors, sets, maps, pairs and tuples of those can be coded as they are. A struct joins in with two members:
//
//   struct Size {
//     explicit Size(Decoder& decoder) : width(decoder.require<int>("width")) {}
//     void encodeWithCoder(Encoder& encoder) const { encoder.encode("width", width); }
//     int width;
//   };
//
// A class hierarchy derives from Codable as well, and travels as a shared_ptr. Each object is written where it is
// referred to, so the objects that are coded must not form a cycle.
#pragma once

#include <tuple>
#include <vector>

#include <quodra/Platform/Coding/Archive.h>
#include <quodra/Platform/Core/Flags.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

class SealedMemory;

// How a T is written and read. A specialisation has
//   static void write(ArchiveWriter&, const T&);
//   static std::optional<T> read(const ArchiveItem&);   // Gives nothing only after failing the item.
template <class T>
struct Coding;

class Encoder {
 public:
  explicit Encoder(ArchiveWriter& writer) : _writer(writer) {}

  // An empty optional, a null pointer and an absent Value are written as nil, which a decoder reads as a missing key.
  // The key is kept so that a decoder that asks for the keys in this order finds each where it looks first.
  template <class T>
  void encode(std::string_view key, const T& value) {
    _writer.writeKey(key);
    Coding<T>::write(_writer, value);
  }

  // The same for what `value` points to, and nil when it is null.
  template <class T>
  void encodeIfAny(std::string_view key, const T* value) {
    if (value) return encode(key, *value);
    _writer.writeKey(key);
    _writer.writeTag(ArchiveTag::Nil);
  }

  // Writes under `key` the record that `encodeFields(Encoder&)` writes, as the coding of a struct would, for a caller
  // that has the fields but not the struct.
  template <class EncodeFields>
  void encodeRecord(std::string_view key, EncodeFields&& encodeFields) {
    _writer.writeKey(key);
    _writer.writeContainer(ArchiveTag::Record, [&] { encodeFields(*this); });
  }

  void fail(Error error) { _writer.fail(std::move(error)); }

 private:
  ArchiveWriter& _writer;
};

// After a failure every key reads as missing and the object being built is thrown away, so a decoding constructor
// simply reads on. A key that was written as nil reads as missing too. Keys are found fastest in the order in which
// they were encoded: then each is where the decoder looks first, and no field is read twice.
class QD_EXPORT Decoder {
 public:
  explicit Decoder(const ArchiveCursor& fields)
      : _first(fields),
        _unread(fields),
        _field{.depth = static_cast<uint16_t>(fields.container().depth + 1), .reading = fields.container().reading} {}

  // Nothing when the key is missing.
  template <class T>
  std::optional<T> decode(std::string_view key) {
    const ArchiveItem* item = find(key);
    return item ? Coding<T>::read(*item) : std::nullopt;
  }

  // Zero, false, empty, null or absent when the key is missing.
  template <class T>
  T decodeOrDefault(std::string_view key) {
    std::optional<T> value = decode<T>(key);
    return value ? std::move(*value) : T();
  }

  // The same, with the type taken from `field`. A string or a collection is read into the field where it lies.
  template <class T>
  void decodeInto(std::string_view key, T& field);

  // Fails the decoding with PlatformError::CoderValueNotFound when the key is missing.
  template <class T>
  T require(std::string_view key) {
    std::optional<T> value = decode<T>(key);
    if (value) return std::move(*value);
    failMissing(key);
    return T();
  }

  // A Value of `kind`; absent when the key is missing.
  Value decodeValue(std::string_view key, Value::Kind kind);
  // A Value made only of strings, numbers, data, dates, arrays and dictionaries; absent when the key is missing.
  Value decodePropertyList(std::string_view key);

  bool contains(std::string_view key) { return find(key) != nullptr; }

  bool failed() const { return _first.container().reading->error.has_value(); }
  void fail(Error error) { _first.container().fail(std::move(error)); }
  void failCorrupt(std::string_view why) { _first.container().corrupt(why); }
  void failMissing(std::string_view key);

 private:
  struct Field {
    std::string_view key;
    ArchiveItem item;
    uint32_t hash = 0;
    uint32_t next = 0;  // Once indexed: the next field in the same bucket, plus one; zero ends the bucket.
  };

  // The item under `key`, which lasts until the next key is asked for; null when the key is missing. While the keys
  // come in the order in which they were written, each is the next one in the bytes, and is taken from there.
  const ArchiveItem* find(std::string_view key);
  const ArchiveItem* search(std::string_view key);
  void readFields();
  std::optional<size_t> findRead(std::string_view key, size_t first, size_t end) const;
  void indexFields();
  std::optional<size_t> findIndexed(std::string_view key) const;

  const ArchiveCursor _first;
  ArchiveCursor _unread;
  ArchiveItem _field;  // The field taken last from `_unread`.
  // Until a key is asked for out of order: the fields taken so far. Then every field, each read once, in their order,
  // and `_next` is the field behind the one found last.
  bool _inOrder = true;
  size_t _taken = 0;
  std::vector<Field> _fields;
  size_t _next = 0;
  // Once a record of many fields has been read: for each bucket that the hash of a key picks, its first field plus
  // one, or zero. A bucket holds its fields in the order in which they were encoded, so a key that was not encoded is
  // known to be missing at the cost of one hash, and a record made to collide costs no more than a search through its
  // keys.
  std::vector<uint32_t> _buckets;
};

template <class T>
Result<Archive> encodeArchive(const T& value) {
  ArchiveWriter writer;
  Coding<T>::write(writer, value);
  return std::move(writer).finish();
}

// Descriptors that are decoded are duplicates; the caller keeps its own.
template <class T>
Result<T> decodeArchive(ByteView bytes, std::span<const FileDescriptor> descriptors = {}) {
  ArchiveReading reading{.descriptors = descriptors, .bytes = bytes};
  ArchiveCursor cursor(ArchiveItem{.payload = bytes, .reading = &reading});
  const std::optional<ArchiveItem> root = cursor.nextItem();
  if (!cursor.atEnd()) cursor.container().corrupt("Bytes follow the value.");
  std::optional<T> value = reading.error ? std::nullopt : Coding<T>::read(*root);
  if (reading.error) return fail(std::move(*reading.error));
  return Result<T>(tl::in_place, std::move(*value));
}

template <class T>
Result<T> decodeArchive(const Archive& archive) {
  return decodeArchive<T>(archive.bytes, archive.descriptors);
}

// ---- Classes ----

class Codable;

// What the coder knows of a class.
struct CodableClass {
  std::string_view name;
  const CodableClass* base;
  std::shared_ptr<Codable> (*decode)(Decoder&);  // Null for a class that has no instances of its own.
};

// The root of the classes whose objects are coded together with their class. Each class of a hierarchy says QD_CODABLE
// in its definition and QD_DEFINE_CODABLE in its source file, and is decoded by a public constructor that takes a
// Decoder& or, if it has one, by `static std::shared_ptr<ThatClass> decode(Decoder&)`.
class QD_EXPORT Codable {
 public:
  static const CodableClass kClass;

  virtual ~Codable() = default;
  virtual const CodableClass& codableClass() const = 0;
  virtual void encodeWithCoder(Encoder& encoder) const = 0;
};

// Makes classes known by name, so that they can be decoded where one of their bases is asked for. The very class that
// is asked for needs no registration. Call it before any thread decodes.
QD_EXPORT void registerCodableClasses(std::initializer_list<const CodableClass*> classes);

namespace detail {

QD_EXPORT void writeObject(ArchiveWriter& writer, const Codable* object);
QD_EXPORT std::optional<std::shared_ptr<Codable>> readObject(const ArchiveItem& item, const CodableClass& allowed);

template <class T>
concept HasDecodingFactory = requires(Decoder& decoder) {
  { T::decode(decoder) } -> std::convertible_to<std::shared_ptr<const T>>;
};

template <class T>
constexpr auto decodingFunction() -> std::shared_ptr<Codable> (*)(Decoder&) {
  if constexpr (HasDecodingFactory<T>) {
    return [](Decoder& decoder) -> std::shared_ptr<Codable> { return std::const_pointer_cast<T>(T::decode(decoder)); };
  } else if constexpr (std::is_constructible_v<T, Decoder&>) {
    return [](Decoder& decoder) -> std::shared_ptr<Codable> { return std::make_shared<T>(decoder); };
  } else {
    return nullptr;
  }
}

}  // namespace detail

#define QD_CODABLE                                                               \
  const ::quodra::CodableClass& codableClass() const override { return kClass; } \
  static const ::quodra::CodableClass kClass

#define QD_DEFINE_CODABLE(Class, Base)                                   \
  static_assert(std::is_base_of_v<Base, Class>);                         \
  constinit const ::quodra::CodableClass Class::kClass {                 \
#Class, &Base::kClass, ::quodra::detail::decodingFunction < Class>() \
  }

// A null pointer is a value like any other. Inside a collection it is refused.
template <std::derived_from<Codable> T>
struct Coding<std::shared_ptr<T>> {
  static void write(ArchiveWriter& writer, const std::shared_ptr<T>& object) {
    detail::writeObject(writer, object.get());
  }
  static std::optional<std::shared_ptr<T>> read(const ArchiveItem& item) {
    static_assert(std::is_same_v<decltype(&T::codableClass), const CodableClass& (std::remove_const_t<T>::*)() const>,
                  "the class lacks QD_CODABLE");
    auto object = detail::readObject(item, T::kClass);
    if (!object) return std::nullopt;
    return std::static_pointer_cast<T>(std::move(*object));
  }
};

// ---- Structs ----

template <class T>
concept SelfCoding = std::is_constructible_v<T, Decoder&> && requires(const T& value, Encoder& encoder) {
  value.encodeWithCoder(encoder);
};

template <SelfCoding T>
struct Coding<T> {
  static void write(ArchiveWriter& writer, const T& value) {
    Encoder encoder(writer);
    writer.writeContainer(ArchiveTag::Record, [&] { value.encodeWithCoder(encoder); });
  }
  static std::optional<T> read(const ArchiveItem& item) {
    if (item.tag != ArchiveTag::Record) return item.unexpected();
    Decoder decoder{ArchiveCursor(item)};
    T value(decoder);
    if (decoder.failed()) return std::nullopt;
    return value;
  }
};

// ---- Scalars ----

#define QD_DECLARE_CODING(Type)                                  \
  template <>                                                    \
  struct QD_EXPORT Coding<Type> {                                \
    static void write(ArchiveWriter& writer, const Type& value); \
    static std::optional<Type> read(const ArchiveItem& item);    \
  }

QD_DECLARE_CODING(bool);
QD_DECLARE_CODING(double);
QD_DECLARE_CODING(Bytes);
QD_DECLARE_CODING(Data);
QD_DECLARE_CODING(Date);
QD_DECLARE_CODING(URL);
QD_DECLARE_CODING(UUID);
QD_DECLARE_CODING(Value);
QD_DECLARE_CODING(Dictionary);
QD_DECLARE_CODING(Error);
QD_DECLARE_CODING(FileDescriptor);
QD_DECLARE_CODING(SealedMemory);

template <>
struct QD_EXPORT Coding<std::string> {
  static void write(ArchiveWriter& writer, const std::string& value) {
    writer.writeBytes(ArchiveTag::String, asBytes(value));
  }
  static std::optional<std::string> read(const ArchiveItem& item);
  static bool readInto(const ArchiveItem& item, std::string& text) {
    if (item.tag != ArchiveTag::String) return item.unexpected(), false;
    text.assign(asText(item.payload));
    return true;
  }
};

// Written as a string, and read as one.
template <>
struct Coding<std::string_view> {
  static void write(ArchiveWriter& writer, std::string_view text) {
    writer.writeBytes(ArchiveTag::String, asBytes(text));
  }
};

template <size_t Size>
struct Coding<char[Size]> : Coding<std::string_view> {};

// A number that does not fit the type asked for is refused.
template <std::integral T>
struct Coding<T> {
  static void write(ArchiveWriter& writer, T number) {
    std::is_signed_v<T> ? writer.writeSigned(number) : writer.writeUnsigned(number);
  }
  static std::optional<T> read(const ArchiveItem& item) {
    if (item.tag == ArchiveTag::Unsigned && std::in_range<T>(item.number)) return static_cast<T>(item.number);
    if (item.tag == ArchiveTag::Signed && std::in_range<T>(item.signedNumber()))
      return static_cast<T>(item.signedNumber());
    return item.unexpected();
  }
};

// Any number of the underlying type is accepted, named or not.
template <class T>
requires std::is_enum_v<T>
struct Coding<T> {
  using Number = std::underlying_type_t<T>;
  static void write(ArchiveWriter& writer, T value) { Coding<Number>::write(writer, static_cast<Number>(value)); }
  static std::optional<T> read(const ArchiveItem& item) {
    const std::optional<Number> number = Coding<Number>::read(item);
    return number ? std::optional(static_cast<T>(*number)) : std::nullopt;
  }
};

template <class Flag>
struct Coding<Flags<Flag>> {
  static void write(ArchiveWriter& writer, Flags<Flag> flags) {
    Coding<Flag>::write(writer, static_cast<Flag>(flags.bits()));
  }
  static std::optional<Flags<Flag>> read(const ArchiveItem& item) { return Coding<Flag>::read(item); }
};

// ---- Collections ----

namespace detail {

// A Coding that can also read into a value that is there already, which spares a string or a collection its moves.
template <class T>
concept ReadsInPlace = requires(const ArchiveItem& item, T& value) {
  { Coding<T>::readInto(item, value) } -> std::same_as<bool>;
};

}  // namespace detail

template <class T>
struct Coding<std::optional<T>> {
  static void write(ArchiveWriter& writer, const std::optional<T>& value) {
    value ? Coding<T>::write(writer, *value) : writer.writeTag(ArchiveTag::Nil);
  }
  static std::optional<std::optional<T>> read(const ArchiveItem& item) {
    std::optional<std::optional<T>> result(std::in_place);
    if (!readInto(item, *result)) return std::nullopt;
    return result;
  }
  static bool readInto(const ArchiveItem& item, std::optional<T>& value) {
    if (item.tag == ArchiveTag::Nil) {
      value.reset();
      return true;
    }
    if constexpr (detail::ReadsInPlace<T> && std::is_default_constructible_v<T>) {
      if (!value) value.emplace();
      if (Coding<T>::readInto(item, *value)) return true;
      value.reset();
      return false;
    } else {
      std::optional<T> read = Coding<T>::read(item);
      if (!read) return false;
      value.emplace(std::move(*read));
      return true;
    }
  }
};

namespace detail {

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

template <class T>
std::optional<T> readNext(ArchiveCursor& cursor) {
  const std::optional<ArchiveItem> item = cursor.nextItem();
  return item ? Coding<T>::read(*item) : std::nullopt;
}

// An element of a collection is nil only if its type says `optional`.
template <class T>
std::optional<T> readElement(ArchiveCursor& cursor) {
  const std::optional<ArchiveItem> item = cursor.nextItem();
  if (!item) return std::nullopt;
  if (item->tag == ArchiveTag::Nil && !kIsOptional<T>) return item->corrupt("A collection holds nil.");
  return Coding<T>::read(*item);
}

template <class T>
concept Collection = !SelfCoding<T> && requires(T collection, typename T::value_type element) {
  collection.insert(collection.end(), std::move(element));
};

}  // namespace detail

// Vectors, sets and maps. A map is its keys and values in turn.
template <detail::Collection T>
struct Coding<T> {
  static constexpr bool kIsMap = requires { typename T::mapped_type; };
  static constexpr ArchiveTag kTag = requires { typename T::key_type; }
  &&!kIsMap ? ArchiveTag::Set : ArchiveTag::Array;

  static void write(ArchiveWriter& writer, const T& collection) {
    writer.writeContainer(kTag, [&] {
      for (const auto& element : collection) {
        if constexpr (kIsMap) {
          Coding<typename T::key_type>::write(writer, element.first);
          Coding<typename T::mapped_type>::write(writer, element.second);
        } else {
          Coding<typename T::value_type>::write(writer, element);
        }
      }
    });
  }

  static std::optional<T> read(const ArchiveItem& item) {
    std::optional<T> collection(std::in_place);
    if (!readInto(item, *collection)) return std::nullopt;
    return collection;
  }
  static bool readInto(const ArchiveItem& item, T& collection) {
    collection.clear();
    if (item.tag != kTag) return item.unexpected(), false;
    for (ArchiveCursor cursor(item); !cursor.atEnd();) {
      if constexpr (kIsMap) {
        auto key = detail::readElement<typename T::key_type>(cursor);
        auto value = detail::readElement<typename T::mapped_type>(cursor);
        if (key && value) collection.emplace(std::move(*key), std::move(*value));
      } else if (auto element = detail::readElement<typename T::value_type>(cursor)) {
        collection.insert(collection.end(), std::move(*element));
      }
    }
    return !item.reading->error;
  }
};

// A tuple of references is written like the tuple of their values.
template <class... Types>
struct Coding<std::tuple<Types...>> {
  static void write(ArchiveWriter& writer, const std::tuple<Types...>& tuple) {
    writer.writeContainer(ArchiveTag::Array, [&] {
      std::apply([&](const auto&... members) { (Coding<std::remove_cvref_t<Types>>::write(writer, members), ...); },
                 tuple);
    });
  }

  static std::optional<std::tuple<Types...>> read(const ArchiveItem& item) {
    if (item.tag != ArchiveTag::Array) return item.unexpected();
    ArchiveCursor cursor(item);
    // The braces make the members read from left to right.
    std::tuple<std::optional<Types>...> members{detail::readNext<Types>(cursor)...};
    if (!cursor.atEnd()) item.corrupt("There are more values than expected.");
    if (item.reading->error) return std::nullopt;
    return std::apply([](auto&... member) { return std::tuple<Types...>(std::move(*member)...); }, members);
  }
};

template <class First, class Second>
struct Coding<std::pair<First, Second>> {
  static void write(ArchiveWriter& writer, const std::pair<First, Second>& pair) {
    Coding<std::tuple<const First&, const Second&>>::write(writer, {pair.first, pair.second});
  }
  static std::optional<std::pair<First, Second>> read(const ArchiveItem& item) {
    auto tuple = Coding<std::tuple<First, Second>>::read(item);
    if (!tuple) return std::nullopt;
    return std::make_from_tuple<std::pair<First, Second>>(std::move(*tuple));
  }
};

template <class T>
void Decoder::decodeInto(std::string_view key, T& field) {
  if constexpr (detail::ReadsInPlace<T>) {
    const ArchiveItem* item = find(key);
    if (!item || !Coding<T>::readInto(*item, field)) field = T();
  } else {
    field = decodeOrDefault<T>(key);
  }
}

}  // namespace quodra
