#include <algorithm>
#include <unordered_map>

#include <quodra/Platform/Coding/Coder.h>
#include <quodra/Platform/Coding/DeferredClasses.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/Values/ValueKinds.h>

namespace quodra {
namespace {

// A few instructions for a key of any length. Keys are our own names, so the bytes at both ends and the length tell
// them apart well enough; the buckets bound what keys that are made to collide can cost.
uint32_t hashOfKey(std::string_view key) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15;
  constexpr size_t kWord = sizeof(uint64_t);
  uint64_t hash = key.size() * kMultiplier;
  if (key.size() >= kWord) {
    hash ^= loadUnaligned<uint64_t>(key.data());
    hash = (hash ^ (hash >> 29)) * kMultiplier;  // NOLINT(readability-magic-numbers)
    hash ^= loadUnaligned<uint64_t>(key.data() + key.size() - kWord);
  } else {
    for (const char c : key) hash = (hash << 8) | static_cast<uint8_t>(c);  // NOLINT(readability-magic-numbers)
  }
  hash *= kMultiplier;
  return static_cast<uint32_t>(hash >> 32);  // NOLINT(readability-magic-numbers)
}

// Every object decoded of a class other than the one asked for looks its class up by name.
struct ClassNameHash {
  size_t operator()(std::string_view name) const { return hashOfKey(name); }
};

using ClassesByName = std::unordered_map<std::string_view, const CodableClass*, ClassNameHash>;

ClassesByName& registeredClasses() {
  static auto& classes = *new ClassesByName;
  return classes;
}

void (*deferredRegistration)() = nullptr;

// The registered classes, with those whose registration waited for the first look.
const ClassesByName& knownClasses() {
  [[maybe_unused]] static const bool registered = [] {
    if (deferredRegistration) deferredRegistration();
    return true;
  }();
  return registeredClasses();
}

// The class called `name`, if it is `allowed` or derives from it.
const CodableClass* admittedClass(std::string_view name, const CodableClass& allowed) {
  if (name == allowed.name) return &allowed;
  const ClassesByName& known = knownClasses();
  const auto found = known.find(name);
  if (found == known.end()) return nullptr;
  for (const CodableClass* base = found->second->base; base; base = base->base) {
    if (base == &allowed) return found->second;
  }
  return nullptr;
}

}  // namespace

// Below this, looking through all the keys costs less than indexing them.
constexpr size_t kIndexedFields = 16;
// What a field takes in most records: a short key and a short value.
constexpr size_t kTypicalFieldBytes = 16;

[[gnu::flatten]] const ArchiveItem* Decoder::find(std::string_view key) {
  if (!_inOrder || !_unread.takeKey(key)) return search(key);
  ++_taken;
  if (!_unread.takeItem(_field)) return nullptr;
  return _field.tag == ArchiveTag::Nil ? nullptr : &_field;
}

// A key that is not the next one is looked for from behind the one found last to the end, and then from the start. The
// first such key reads all the fields, since a key that was never written is known to be missing only once all have
// been seen.
[[gnu::noinline]] const ArchiveItem* Decoder::search(std::string_view key) {
  if (failed()) return nullptr;
  if (_inOrder) {
    _inOrder = false;
    readFields();
    _next = _taken;
    if (failed()) return nullptr;
  }
  std::optional<size_t> found;
  if (_next < _fields.size() && _fields[_next].key == key) {
    found = _next;
  } else if (!_buckets.empty()) {
    found = findIndexed(key);
  } else {
    found = findRead(key, _next, _fields.size());
    if (!found) found = findRead(key, 0, std::min(_next, _fields.size()));
  }
  if (!found) return nullptr;
  _next = *found + 1;
  const ArchiveItem& item = _fields[*found].item;
  return item.tag == ArchiveTag::Nil ? nullptr : &item;
}

void Decoder::readFields() {
  ArchiveCursor cursor = _first;
  // Room for the fields that the bytes most likely hold, so that a long record is seldom copied as it grows.
  _fields.reserve(1 + cursor.remaining() / kTypicalFieldBytes);
  while (!cursor.atEnd()) {
    const std::optional<std::string_view> name = cursor.nextKey();
    const std::optional<ArchiveItem> item = name ? cursor.nextItem() : std::nullopt;
    if (!item) return;
    _fields.push_back({.key = *name, .item = *item});
  }
  if (_fields.size() >= kIndexedFields) indexFields();
}

std::optional<size_t> Decoder::findRead(std::string_view key, size_t first, size_t end) const {
  for (size_t i = first; i < end; ++i) {
    if (_fields[i].key == key) return i;
  }
  return std::nullopt;
}

// At least as many buckets as fields. Each bucket is filled from its last field to its first, so that it lists them in
// their order.
void Decoder::indexFields() {
  size_t size = 2;
  while (size < _fields.size()) size *= 2;
  _buckets.assign(size, 0);
  for (size_t position = _fields.size(); position-- > 0;) {
    Field& field = _fields[position];
    field.hash = hashOfKey(field.key);
    uint32_t& first = _buckets[field.hash & (size - 1)];
    field.next = first;
    first = static_cast<uint32_t>(position + 1);
  }
}

// As findRead() would find it: the first field of that key from `_next` on, or else the first one before.
std::optional<size_t> Decoder::findIndexed(std::string_view key) const {
  const uint32_t hash = hashOfKey(key);
  std::optional<size_t> before;
  for (uint32_t next = _buckets[hash & (_buckets.size() - 1)]; next; next = _fields[next - 1].next) {
    const Field& field = _fields[next - 1];
    if (field.hash != hash || field.key != key) continue;
    if (next - 1 >= _next) return next - 1;
    if (!before) before = next - 1;
  }
  return before;
}

Value Decoder::decodeValue(std::string_view key, Value::Kind kind) {
  Value value = decodeOrDefault<Value>(key);
  if (!value.exists() || value.is(kind)) return value;
  failCorrupt(format("The value for \"%@\" is not of the kind expected.", key));
  return {};
}

Value Decoder::decodePropertyList(std::string_view key) {
  Value value = decodeOrDefault<Value>(key);
  if (!value.exists() || XHYGetPropertyListClasses().admits(value)) return value;
  failCorrupt(format("The value for \"%@\" is not a property list.", key));
  return {};
}

void Decoder::failMissing(std::string_view key) {
  fail(makeError(PlatformError::CoderValueNotFound).withDescription(format("There is no value for \"%@\".", key)));
}

constinit const CodableClass Codable::kClass{"Codable", nullptr, nullptr};

void registerCodableClasses(std::initializer_list<const CodableClass*> classes) {
  for (const CodableClass* codable : classes) registeredClasses().emplace(codable->name, codable);
}

void registerCodableClassesOnFirstUse(void (*registerClasses)()) { deferredRegistration = registerClasses; }

void detail::writeObject(ArchiveWriter& writer, const Codable* object) {
  if (!object) return writer.writeTag(ArchiveTag::Nil);
  writer.writeContainer(ArchiveTag::Object, [&] {
    writer.writeKey(object->codableClass().name);
    Encoder encoder(writer);
    object->encodeWithCoder(encoder);
  });
}

std::optional<std::shared_ptr<Codable>> detail::readObject(const ArchiveItem& item, const CodableClass& allowed) {
  if (item.tag == ArchiveTag::Nil) return std::shared_ptr<Codable>();
  if (item.tag != ArchiveTag::Object) return item.unexpected();
  ArchiveCursor cursor(item);
  const std::optional<std::string_view> name = cursor.nextKey();
  if (!name) return std::nullopt;
  const CodableClass* actual = admittedClass(*name, allowed);
  if (!actual || !actual->decode) {
    return item.corrupt(format("The class \"%.100s\" is not allowed where %@ is expected.", *name, allowed.name));
  }
  Decoder decoder(cursor);
  std::shared_ptr<Codable> object = actual->decode(decoder);
  if (decoder.failed()) return std::nullopt;
  if (!object) return item.corrupt(format("An object of class %@ is not valid.", actual->name));
  return object;
}

}  // namespace quodra
