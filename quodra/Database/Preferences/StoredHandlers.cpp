// Handler preferences as the secure preferences file holds them: an array with one dictionary for each.
#include <algorithm>

#include <quodra/Database/Bindings/BindingList.h>
#include <quodra/Database/Preferences/PreferenceFiles.h>
#include <quodra/Database/Records/HandlerPref.h>
#include <quodra/Database/Strings.h>

namespace quodra {
namespace {

constexpr std::string_view kContentTypeKey = "QDHandlerContentType";
constexpr std::string_view kContentTagKey = "QDHandlerContentTag";
constexpr std::string_view kContentTagClassKey = "QDHandlerContentTagClass";
constexpr std::string_view kURLSchemeKey = "QDHandlerURLScheme";
constexpr std::string_view kVersionsKey = "QDHandlerPreferredVersions";
constexpr std::string_view kIgnoreCreatorKey = "QDHandlerIgnoreCreator";
constexpr std::string_view kNoVersion = "-";

// A slot's number is its place here, so the order must follow the slots of QDHandlerPref. In an
// entry these names lead to a handler's identifier, and in its versions dictionary to that
// handler's version.
constexpr std::string_view kSlotKeys[QDHandlerPref::kSlotCount] = {
    "QDHandlerRoleNone",  "QDHandlerRoleViewer",   "QDHandlerRoleEditor",
    "QDHandlerRoleShell", "QDHandlerRoleImporter", "QDHandlerRoleAll",
};

std::vector<HandlerPrefUnit> allHandlerPrefs(const QDDatabase& db) {
  std::vector<HandlerPrefUnit> units;
  TWStoreEnumerateRecords<QDHandlerPref>(db.store(), db.schema().handlerPrefTable,
                                         [&](HandlerPrefUnit unit, const QDHandlerPref&) { units.push_back(unit); });
  std::sort(units.begin(), units.end());
  return units;
}

// The caller owns a count of the string, which is none when the entry names no usable tag.
HandlerTag createTag(QDDatabase& db, const Value& entry) {
  const auto tagIn = [&](QDBindingMapID map, std::string_view key) {
    return HandlerTag{_QDCreateString(db, entry[key], bindingInfo(map).fold), map};
  };
  // A content type wins over a tag, and a tag over a URL scheme. An entry with neither of the
  // first two is read as a URL scheme, even when it has no scheme either.
  if (entry[kContentTypeKey].exists()) return tagIn(QDBindingMapID::TypeIdentifier, kContentTypeKey);
  if (!entry[kContentTagKey].exists()) return tagIn(QDBindingMapID::URLScheme, kURLSchemeKey);
  const auto map = bindingMapForTagClass(entry[kContentTagClassKey].copyString().value_or(""));
  return map ? tagIn(*map, kContentTagKey) : HandlerTag{};
}

void loadHandlers(QDDatabase& db, HandlerPrefUnit unit, QDBindingMapID map, const Value& entry) {
  // For a URL scheme only the slot for all roles is read, and the lower slots of such an entry are
  // ignored. The loop tests before it counts down, so the unsigned slot can take the value 0 and
  // stop there.
  const size_t lowestSlot = map == QDBindingMapID::URLScheme ? QDHandlerPref::kAllRolesSlot : 0;
  for (size_t slot = QDHandlerPref::kSlotCount; slot-- > lowestSlot;) {
    const StringRef identifier = _QDCreateString(db, entry[kSlotKeys[slot]], Fold::Yes);
    if (!identifier) continue;
    const QDVersionNumber version =
        _QDGetVersionFromString(entry[kVersionsKey][kSlotKeys[slot]].copyString().value_or(""));
    QDHandlerPref::SetRoleHandler(db, unit, QDHandlerPref::rolesOfSlot(slot), {identifier, version});
    // SetRoleHandler has had its use of the string, so the count from _QDCreateString is given
    // back here. A slot skipped above has none to give back.
    releaseString(db, identifier);
  }
  if (entry[kIgnoreCreatorKey].isTrue()) QDHandlerPref::SetOptions(db, unit, HandlerPrefOption::IgnoreCreator);
}

std::optional<Dictionary> entryNamingTag(const QDDatabase& db, const QDHandlerPref& record) {
  const std::optional<std::string> tag = copyString(db, record.tag);
  const std::optional<std::string> tagClass = copyString(db, record.tagClass);
  if (!tag || !tagClass) return std::nullopt;
  // The reverse of createTag: the two maps with a key of their own need no class, so a scheme such
  // as "mailto" is saved under one key. Other tags are saved with their class, which createTag
  // needs to find the map again.
  const auto map = _QDDatabaseFindBindingMapIndexForTagClass(db, record.tagClass);
  if (map == QDBindingMapID::URLScheme) return Dictionary{{kURLSchemeKey, tag}};
  if (map == QDBindingMapID::TypeIdentifier) return Dictionary{{kContentTypeKey, tag}};
  return Dictionary{{kContentTagKey, tag}, {kContentTagClassKey, tagClass}};
}

// Nothing for a preference that says nothing, or whose strings cannot be read.
std::optional<Dictionary> entryFor(const QDDatabase& db, const QDHandlerPref& record) {
  if (record.options.empty() && !record.roleHandler(kAllRoles)) return std::nullopt;
  std::optional<Dictionary> entry = entryNamingTag(db, record);
  if (!entry) return std::nullopt;

  Dictionary versions;
  for (size_t slot = 0; slot < QDHandlerPref::kSlotCount; ++slot) {
    const RoleHandler handler = record.handlerInSlot(slot);
    if (!handler) continue;
    const std::optional<std::string> identifier = copyString(db, handler.identifier);
    // One unreadable identifier drops the whole entry, so a preference is not saved with some of
    // its roles missing.
    if (!identifier) return std::nullopt;
    entry->set(kSlotKeys[slot], identifier);
    versions.set(kSlotKeys[slot],
                 _QDVersionNumberCopyStringRepresentation(handler.version).value_or(std::string(kNoVersion)));
  }
  if (!versions.empty()) entry->set(kVersionsKey, std::move(versions));
  if (record.options.has(HandlerPrefOption::IgnoreCreator)) entry->set(kIgnoreCreatorKey, true);
  return entry;
}

}  // namespace

Value QDHandlerPref::CopyHandlers() {
  Value handlers;
  _QDWithSecurePreferences([&](const Dictionary& preferences) { handlers = preferences[kQDHandlersKey]; });
  return handlers.array() ? handlers : Value();
}

void QDHandlerPref::Load(QDDatabase& db, const Value& handlers) {
  // Old preferences go first, even when `handlers` is absent, so the call replaces and does not
  // merge. The units are gathered before the first is removed, so no record goes while the store
  // is being enumerated.
  for (const HandlerPrefUnit unit : allHandlerPrefs(db)) Remove(db, unit);
  if (!handlers.array()) return;
  for (const Value& entry : *handlers.array()) {
    const HandlerTag tag = createTag(db, entry);
    if (const Result<HandlerPrefUnit> unit = GetOrAddHandlerPref(db, tag)) loadHandlers(db, *unit, tag.map, entry);
    // Given back even when no preference could be added, since createTag left the count with this
    // function.
    releaseString(db, tag.string);
  }
}

void QDHandlerPref::Save(const QDDatabase& db) {
  Array entries;
  for (const HandlerPrefUnit unit : allHandlerPrefs(db)) {
    const QDHandlerPref* record = Get(db, unit);
    if (auto entry = record ? entryFor(db, *record) : std::nullopt) entries.emplace_back(std::move(*entry));
  }
  // The array is complete before the block runs, and it replaces the old one whole. With no
  // preference worth saving, an empty array is written.
  _QDWithMutableSecurePreferences(
      [&](Dictionary& preferences) { preferences.set(kQDHandlersKey, std::move(entries)); });
}

}  // namespace quodra
