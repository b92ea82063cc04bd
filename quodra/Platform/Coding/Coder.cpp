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

// Leaves `cursor` behind the field, or where only `stopAt` bytes remain.
std::optional<ArchiveItem> scanFields(ArchiveCursor& cursor, std::string_view key, size_t stopAt) {
  while (!cursor.atEnd() && cursor.remaining() > stopAt) {
    const std::optional<std::string_view> name = cursor.nextKey();
    const std::optional<ArchiveItem> item = cursor.nextItem();
    if (item && name == key) return item;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ArchiveItem> Decoder::find(std::string_view key) {
  ArchiveCursor cursor = _next;
  std::optional<ArchiveItem> item = scanFields(cursor, key, 0);
  if (!item) {
    cursor = _first;
    item = scanFields(cursor, key, _next.remaining());
  }
  if (!item || item->tag == ArchiveTag::Nil) return std::nullopt;
  _next = cursor;
  return item;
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
