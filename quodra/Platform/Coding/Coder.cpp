#include <algorithm>
#include <unordered_map>

#include <quodra/Platform/Coding/Coder.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/Values/ValueKinds.h>

namespace quodra {
namespace {

using ClassesByName = std::unordered_map<std::string_view, const CodableClass*>;

ClassesByName& registeredClasses() {
  static auto& classes = *new ClassesByName;
  return classes;
}

// The class called `name`, if it is `allowed` or derives from it.
const CodableClass* admittedClass(std::string_view name, const CodableClass& allowed) {
  if (name == allowed.name) return &allowed;
  const auto found = registeredClasses().find(name);
  if (found == registeredClasses().end()) return nullptr;
  for (const CodableClass* base = found->second->base; base; base = base->base) {
    if (base == &allowed) return found->second;
  }
  return nullptr;
}

}  // namespace

// Below this, looking through all the keys costs less than indexing them.
constexpr size_t kIndexedFields = 16;

// The key is looked for from behind the field found last to the end, and then from the start.
std::optional<ArchiveItem> Decoder::find(std::string_view key) {
  if (failed()) return std::nullopt;
  std::optional<size_t> found;
  if (_next < _fields.size() && _fields[_next].key == key) {
    found = _next;
  } else if (!_slots.empty()) {
    found = findIndexed(key);
  } else {
    found = findRead(key, _next, _fields.size());
    if (_fields.empty()) _fields.reserve(kIndexedFields);
    while (!found && !_unread.atEnd()) {
      const std::optional<std::string_view> name = _unread.nextKey();
      const std::optional<ArchiveItem> item = _unread.nextItem();
      if (!name || !item) break;
      _fields.push_back({*name, *item});
      if (*name == key) found = _fields.size() - 1;
    }
    if (!found && !failed()) {
      found = findRead(key, 0, std::min(_next, _fields.size()));
      if (_unread.atEnd() && _fields.size() >= kIndexedFields) indexFields();
    }
  }
  if (!found || _fields[*found].item.tag == ArchiveTag::Nil) return std::nullopt;
  _next = *found + 1;
  return _fields[*found].item;
}

std::optional<size_t> Decoder::findRead(std::string_view key, size_t first, size_t end) const {
  for (size_t i = first; i < end; ++i) {
    if (_fields[i].key == key) return i;
  }
  return std::nullopt;
}

// Open addressing in a table at least twice the size of the record. Fields of one key lie along one chain in the order
// in which they were encoded.
void Decoder::indexFields() {
  size_t size = 2;
  while (size < 2 * _fields.size()) size *= 2;
  _slots.assign(size, 0);
  for (uint32_t position = 0; position < _fields.size(); ++position) {
    size_t slot = std::hash<std::string_view>{}(_fields[position].key) & (size - 1);
    while (_slots[slot]) slot = (slot + 1) & (size - 1);
    _slots[slot] = position + 1;
  }
}

// As findRead() would find it: the first field of that key from `_next` on, or else the first one before.
std::optional<size_t> Decoder::findIndexed(std::string_view key) const {
  std::optional<size_t> before;
  const size_t mask = _slots.size() - 1;
  for (size_t slot = std::hash<std::string_view>{}(key)&mask; _slots[slot]; slot = (slot + 1) & mask) {
    const size_t position = _slots[slot] - 1;
    if (_fields[position].key != key) continue;
    if (position >= _next) return position;
    if (!before) before = position;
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
