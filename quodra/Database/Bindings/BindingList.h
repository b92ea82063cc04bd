// A binding list names, by tag class, the strings under which a claim or a type is bound, so that it can be bound and
// unbound as a whole. The zero unit is the empty list. Readers and writers as in QDDatabase.h.
#pragma once

#include <quodra/Database/Bindings/Bindable.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

// The start of a unit. The entries follow in ascending order of class, each as its class, a count and that many values.
struct QDBindingList {
  uint32_t referenceCount = 0;
  uint32_t entryCount = 0;
};
static_assert(sizeof(QDBindingList) == 8);

// A view into the image.
struct QDBindingListEntry {
  StringRef tagClass;
  std::span<const StringRef> values;
};

// ---- Building

// A list in the making. It holds a count of each of its strings until it is reset, stored or destroyed.
struct QDBindingListBuffer {
  static constexpr size_t kCapacity = 1021;  // In words, which bounds a stored list at 4092 bytes.

  explicit QDBindingListBuffer(QDDatabase& database) : db(database) {}
  QDBindingListBuffer(const QDBindingListBuffer&) = delete;
  ~QDBindingListBuffer();

  QDDatabase& db;
  uint32_t entryCount = 0;
  std::vector<uint32_t> words;
};

void _QDBindingListBufferReset(QDBindingListBuffer& buffer);

// False when there is no room. A value that is listed already, or is the zero reference, is passed over.
[[nodiscard]] bool _QDBindingListBufferAppend(QDBindingListBuffer& buffer, StringRef tagClass, StringRef value);
// The same for a tag of one of the tables, which is stored in the spelling that the table uses.
[[nodiscard]] bool _QDBindingListBufferAppend(QDBindingListBuffer& buffer, QDBindingMapID map, std::string_view tag);

// Leaves the buffer empty, also when it fails.
Result<BindingListUnit> _QDBindingListCreate(QDBindingListBuffer& buffer);

void _QDBindingListRetain(QDDatabase& db, BindingListUnit list);
void _QDBindingListRelease(QDDatabase& db, BindingListUnit list);

// A new count of the value's string; none for any other value.
[[nodiscard]] StringRef _QDCreateString(QDDatabase& db, const Value& value, Fold fold);

// ---- Reading. A damaged list ends where its damage begins.

uint32_t _QDBindingListGetEntryCount(const QDDatabase& db, BindingListUnit list);
std::optional<QDBindingListEntry> _QDBindingListGetEntryAtIndex(const QDDatabase& db, BindingListUnit list,
                                                                size_t index);
std::optional<QDBindingListEntry> _QDBindingListGetEntryWithClass(const QDDatabase& db, BindingListUnit list,
                                                                  StringRef tagClass);
void enumerateBindingList(const QDDatabase& db, BindingListUnit list, Visitor<QDBindingListEntry> visit);
// The values of the entry for one table; none without such an entry.
std::span<const StringRef> bindingListValues(const QDDatabase& db, BindingListUnit list, QDBindingMapID map);

// The values of the entries whose class has a table, for a loop that writes.
std::vector<BindingKey> copyBindingKeys(const QDDatabase& db, BindingListUnit list);

bool _QDBindingListEqual(const QDDatabase& db, BindingListUnit list, const QDBindingListBuffer& buffer);

// The error's description says what is wrong.
Result<> _QDBindingListValidate(const QDDatabase& db, BindingListUnit list);

// One line: type identifiers, extensions, MIME types and URL schemes.
void _QDDisplayBindingList(FILE* stream, const QDDatabase& db, BindingListUnit list);

// ---- Binding. Both pass over classes that have no table, go through every value and return the first failure.

// MaybeBound::No for a record that was just stored: the list names each string once, so none holds it yet.
Result<> _QDBindingListActivate(QDDatabase& db, BindingListUnit list, BindableID id,
                                MaybeBound maybeBound = MaybeBound::Yes);
Result<> _QDBindingListDeactivate(QDDatabase& db, BindingListUnit list, BindableID id);

}  // namespace quodra
