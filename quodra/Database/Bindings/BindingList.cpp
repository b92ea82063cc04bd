#include <algorithm>

#include <quodra/Database/Bindings/BindingList.h>
#include <quodra/Database/Strings.h>
#include <quodra/Platform/Text/Strings.h>

namespace quodra {
namespace {

using Words = std::span<const uint32_t>;

constexpr size_t kEntryHeadWords = 2;  // The class and the count.
constexpr size_t kLongestShownValue = 128;

// The header and the entries of a list, in the image or in a buffer.
struct ListView {
  QDBindingList header;
  Words words;
  bool endsOnWord = true;

  // Whether the entries were all there and filled the list exactly; meaningless when the visitor stopped early.
  template <class Function>
  bool forEachEntry(Function visit) const {
    Words rest = words;
    for (uint32_t index = 0; index < header.entryCount; ++index) {
      if (rest.size() < kEntryHeadWords || rest[1] > rest.size() - kEntryHeadWords) return false;
      const auto* values = reinterpret_cast<const StringRef*>(rest.data() + kEntryHeadWords);
      if (visit(QDBindingListEntry{StringRef(rest[0]), {values, rest[1]}}) == Visit::Stop) break;
      rest = rest.subspan(kEntryHeadWords + rest[1]);
    }
    return rest.empty() && endsOnWord;
  }

  bool hasValidLength() const {
    return forEachEntry([](QDBindingListEntry) { return Visit::Continue; });
  }

  // Classes and values alike.
  std::vector<StringRef> copyStrings() const {
    std::vector<StringRef> strings;
    forEachEntry([&](QDBindingListEntry entry) {
      strings.push_back(entry.tagClass);
      strings.insert(strings.end(), entry.values.begin(), entry.values.end());
      return Visit::Continue;
    });
    return strings;
  }
};

ListView viewOf(const QDBindingListBuffer& buffer) { return {{.entryCount = buffer.entryCount}, buffer.words}; }

// A unit too short for the header is a list of invalid length.
std::optional<ListView> viewOf(const QDDatabase& db, BindingListUnit list) {
  const std::optional<ByteView> bytes = TWStoreGetUnit(db.store(), db.schema().bindingListTable, list);
  if (!bytes) return std::nullopt;
  const auto* header = recordIn<QDBindingList>(bytes);
  if (!header) return ListView{{}, {}, false};
  const size_t length = bytes->size() - sizeof *header;
  return ListView{*header,
                  {reinterpret_cast<const uint32_t*>(header + 1), length / sizeof(uint32_t)},
                  length % sizeof(uint32_t) == 0};
}

void _QDBindingListDataReleaseContents(QDDatabase& db, const ListView& list) {
  for (const StringRef string : list.copyStrings()) releaseString(db, string);
}

void setReferenceCount(QDDatabase& db, BindingListUnit list, uint32_t count) {
  TWStoreWriteToUnit(db.store(), db.schema().bindingListTable, list, offsetof(QDBindingList, referenceCount),
                     bytesOf(count))
      .ignore();
}

template <class Operation>
Result<> forEveryKey(QDDatabase& db, BindingListUnit list, Operation operation) {
  if (!list) return {};
  const std::optional<ListView> view = viewOf(db, list);
  if (!view) return fail(Status::NotFound);
  if (!view->hasValidLength()) return fail(Status::InvalidRange);
  Result<> outcome;
  for (const BindingKey& key : copyBindingKeys(db, list)) keepFirstFailure(outcome, operation(key));
  return outcome;
}

struct ShownTable {
  QDBindingMapID map;
  std::string_view prefix;
  std::string_view suffix;
};
constexpr ShownTable kShownTables[] = {
    {QDBindingMapID::TypeIdentifier, "", ""},
    {QDBindingMapID::Extension, ".", ""},
    {QDBindingMapID::MIMEType, "", ""},
    {QDBindingMapID::URLScheme, "", ":"},
};

}  // namespace

QDBindingListBuffer::~QDBindingListBuffer() { _QDBindingListBufferReset(*this); }

void _QDBindingListBufferReset(QDBindingListBuffer& buffer) {
  _QDBindingListDataReleaseContents(buffer.db, viewOf(buffer));
  buffer.entryCount = 0;
  buffer.words.clear();
}

bool _QDBindingListBufferAppend(QDBindingListBuffer& buffer, StringRef tagClass, StringRef value) {
  if (!value) return true;
  std::vector<uint32_t>& words = buffer.words;
  auto entry = words.begin();
  while (entry != words.end() && entry[0] < tagClass.value) entry += kEntryHeadWords + entry[1];

  if (entry != words.end() && entry[0] == tagClass.value) {
    const auto end = entry + kEntryHeadWords + entry[1];
    if (std::find(entry + kEntryHeadWords, end, value.value) != end) return true;
    if (words.size() + 1 > buffer.kCapacity) return false;
    ++entry[1];
    words.insert(end, value.value);
  } else {
    if (words.size() + kEntryHeadWords + 1 > buffer.kCapacity) return false;
    words.insert(entry, {tagClass.value, 1, value.value});
    ++buffer.entryCount;
    retainString(buffer.db, tagClass);
  }
  retainString(buffer.db, value);
  return true;
}

bool _QDBindingListBufferAppend(QDBindingListBuffer& buffer, QDBindingMapID map, std::string_view tag) {
  const StringRef value = _QDDatabaseCreateStringForRBString(buffer.db, tag, bindingInfo(map).fold);
  if (!value) return tag.empty();
  const bool appended = _QDBindingListBufferAppend(buffer, buffer.db.schema().tagClass(map), value);
  releaseString(buffer.db, value);
  return appended;
}

Result<BindingListUnit> _QDBindingListCreate(QDBindingListBuffer& buffer) {
  if (buffer.entryCount == 0) return BindingListUnit();
  std::vector<uint32_t> record{1, buffer.entryCount};
  record.insert(record.end(), buffer.words.begin(), buffer.words.end());
  const ByteView bytes(reinterpret_cast<const ByteView::value_type*>(record.data()), record.size() * sizeof(uint32_t));
  const BindingListUnit list(TWStoreAllocUnitWithData(buffer.db.store(), buffer.db.schema().bindingListTable, bytes));
  if (list) buffer.entryCount = 0;  // The strings are the unit's now.
  _QDBindingListBufferReset(buffer);
  if (!list) return fail(Status::OutOfSpace);
  return list;
}

void _QDBindingListRetain(QDDatabase& db, BindingListUnit list) {
  if (!list) return;
  const std::optional<ListView> view = viewOf(db, list);
  if (!view) {
    std::puts("_QDBindingListRetain: binding list not found");
  } else if (view->header.referenceCount != 0) {
    setReferenceCount(db, list, view->header.referenceCount + 1);
  }
}

void _QDBindingListRelease(QDDatabase& db, BindingListUnit list) {
  if (!list) return;
  const std::optional<ListView> view = viewOf(db, list);
  if (!view) {
    std::puts("_QDBindingListRelease: binding list not found");
  } else if (view->header.referenceCount > 1) {
    setReferenceCount(db, list, view->header.referenceCount - 1);
  } else if (view->header.referenceCount == 1) {
    _QDBindingListDataReleaseContents(db, *view);
    TWStoreFreeUnit(db.store(), db.schema().bindingListTable, list);
  }
}

StringRef _QDCreateString(QDDatabase& db, const Value& value, Fold fold) {
  return value.string() ? _QDDatabaseCreateStringForRBString(db, *value.string(), fold) : StringRef();
}

uint32_t _QDBindingListGetEntryCount(const QDDatabase& db, BindingListUnit list) {
  const std::optional<ListView> view = viewOf(db, list);
  return view ? view->header.entryCount : 0;
}

void enumerateBindingList(const QDDatabase& db, BindingListUnit list, Visitor<QDBindingListEntry> visit) {
  if (const std::optional<ListView> view = viewOf(db, list)) view->forEachEntry(visit);
}

std::optional<QDBindingListEntry> _QDBindingListGetEntryAtIndex(const QDDatabase& db, BindingListUnit list,
                                                                size_t index) {
  std::optional<QDBindingListEntry> found;
  enumerateBindingList(db, list, [&](QDBindingListEntry entry) {
    if (index-- == 0) found = entry;
    return found ? Visit::Stop : Visit::Continue;
  });
  return found;
}

std::optional<QDBindingListEntry> _QDBindingListGetEntryWithClass(const QDDatabase& db, BindingListUnit list,
                                                                  StringRef tagClass) {
  std::optional<QDBindingListEntry> found;
  enumerateBindingList(db, list, [&](QDBindingListEntry entry) {
    if (entry.tagClass == tagClass) found = entry;
    return entry.tagClass < tagClass ? Visit::Continue : Visit::Stop;
  });
  return found;
}

std::span<const StringRef> bindingListValues(const QDDatabase& db, BindingListUnit list, QDBindingMapID map) {
  return _QDBindingListGetEntryWithClass(db, list, db.schema().tagClass(map)).value_or(QDBindingListEntry{}).values;
}

std::vector<BindingKey> copyBindingKeys(const QDDatabase& db, BindingListUnit list) {
  std::vector<BindingKey> keys;
  enumerateBindingList(db, list, [&](QDBindingListEntry entry) {
    if (const auto map = _QDDatabaseFindBindingMapIndexForTagClass(db, entry.tagClass)) {
      for (const StringRef value : entry.values) keys.push_back({value, *map});
    }
  });
  return keys;
}

bool _QDBindingListEqual(const QDDatabase& db, BindingListUnit list, const QDBindingListBuffer& buffer) {
  const std::optional<ListView> view = viewOf(db, list);
  if (!view) return !list && buffer.entryCount == 0;
  return view->header.entryCount == buffer.entryCount &&
         std::equal(view->words.begin(), view->words.end(), buffer.words.begin(), buffer.words.end());
}

Result<> _QDBindingListValidate(const QDDatabase& db, BindingListUnit list) {
  if (!list) return {};
  const std::optional<ListView> view = viewOf(db, list);
  if (!view || !view->hasValidLength()) return fail(Status::InvalidRange, "Invalid length");
  const auto isReadable = [&](StringRef string) { return static_cast<bool>(stringCharacters(db, string)); };
  Result<> outcome;
  view->forEachEntry([&](QDBindingListEntry entry) {
    if (!isReadable(entry.tagClass)) {
      outcome = fail(Status::BadData, "Bad class string");
    } else if (!std::all_of(entry.values.begin(), entry.values.end(), isReadable)) {
      outcome = fail(Status::BadData, "Bad binding string");
    }
    return outcome ? Visit::Continue : Visit::Stop;
  });
  return outcome;
}

void _QDDisplayBindingList(FILE* stream, const QDDatabase& db, BindingListUnit list) {
  if (const Result<> valid = _QDBindingListValidate(db, list); !valid) {
    std::fprintf(stream, "*** Invalid binding list (%s) ***\n", valid.error().localizedDescription().c_str());
    return;
  }
  std::vector<std::string> shown;
  for (const ShownTable& table : kShownTables) {
    for (const StringRef value : bindingListValues(db, list, table.map)) {
      const StringCharacters text = stringCharacters(db, value);
      shown.emplace_back(table.prefix).append(text.view().substr(0, kLongestShownValue)).append(table.suffix);
    }
  }
  std::fprintf(stream, "%s\n", join(shown, ", ").c_str());
}

Result<> _QDBindingListActivate(QDDatabase& db, BindingListUnit list, BindableID id, MaybeBound maybeBound) {
  return forEveryKey(db, list, [&](BindingKey key) {
    return _QDBindableActivate(db, id, key.map, key.string, _QDBindableComparePriority, BumpGenerations::Yes,
                               maybeBound);
  });
}

Result<> _QDBindingListDeactivate(QDDatabase& db, BindingListUnit list, BindableID id) {
  return forEveryKey(db, list, [&](BindingKey key) {
    return _QDBindableDeactivate(db, id, key.map, key.string, BumpGenerations::Yes);
  });
}

}  // namespace quodra
