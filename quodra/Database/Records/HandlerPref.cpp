#include <algorithm>

#include <quodra/Base/TypeIdentifiers/DynamicIdentifier.h>
#include <quodra/Base/TypeIdentifiers/Identifier.h>
#include <quodra/Database/Dump/DumpWriter.h>
#include <quodra/Database/Records/HandlerPref.h>
#include <quodra/Database/Strings.h>

namespace quodra {
namespace {

constexpr size_t kAllRolesSlot = QDHandlerPref::kAllRolesSlot;

// Indexed by QDBindingMapID, and by slot.
constexpr std::string_view kTagLabels[] = {"content type:", "extension:", "MIME type:", "model:", "URL scheme:"};
constexpr std::string_view kSlotLabels[] = {"none:", "viewer:", "editor:", "shell:", "importer:", "all roles:"};

// `stringFor` finds or makes the reference of a text in a table's spelling.
template <class StringFor>
std::optional<HandlerTag> GetOrCreateTagForContentType(std::string_view contentType, StringFor stringFor) {
  const auto tagIn = [&](QDBindingMapID map, std::string_view text) {
    const StringRef string = stringFor(text, bindingInfo(map).fold);
    return string ? std::optional(HandlerTag{string, map}) : std::nullopt;
  };
  if (!_GXTypeIdentifierIsValid(contentType)) return std::nullopt;
  if (!_GXTypeIdentifierIsDynamic(contentType)) return tagIn(QDBindingMapID::TypeIdentifier, contentType);
  for (const QDBindingMapID map : {QDBindingMapID::Extension, QDBindingMapID::MIMEType}) {
    if (const auto tag = _GXDynamicCopyFirstTag(contentType, bindingInfo(map).tagClass)) return tagIn(map, *tag);
  }
  return std::nullopt;
}

template <class Change>
void update(QDDatabase& db, HandlerPrefUnit unit, Change change) {
  TWStoreUpdateRecord<QDHandlerPref>(db.store(), db.schema().handlerPrefTable, unit, change).ignore();
}

// The new count comes first, since the slot may hold the only one of the same string.
void putInSlot(QDDatabase& db, QDHandlerPref& record, size_t slot, RoleHandler handler) {
  retainString(db, handler.identifier);
  releaseString(db, record.handlers[slot]);
  record.handlers[slot] = handler.identifier;
  record.versions[slot] = handler.version;
}

void clearSingleRoles(QDDatabase& db, QDHandlerPref& record, Roles roles) {
  for (size_t slot = 0; slot < kAllRolesSlot; ++slot) {
    if (roles.has(QDHandlerPref::rolesOfSlot(slot))) putInSlot(db, record, slot, {});
  }
}

// A role that is changed to the handler of all roles goes back to following that, as do the remaining roles.
void setSingleRoles(QDDatabase& db, QDHandlerPref& record, Roles roles, RoleHandler handler) {
  for (size_t slot = kAllRolesSlot; slot-- > 0;) {
    if (!roles.has(QDHandlerPref::rolesOfSlot(slot))) continue;
    const RoleHandler current = record.handlerInSlot(slot);
    if (current == handler) continue;
    if (handler.identifier == record.handlers[kAllRolesSlot]) {
      if (current) handler = {};
      if (!current && current.version == handler.version) continue;
    }
    putInSlot(db, record, slot, handler ? handler : RoleHandler{});
  }
}

}  // namespace

RoleHandler QDHandlerPref::roleHandler(Roles roles) const {
  if (roles != kAllRoles || !handlers[kAllRolesSlot]) {
    for (size_t slot = kAllRolesSlot; slot-- > 0;) {
      if (roles.has(rolesOfSlot(slot)) && handlers[slot]) return handlerInSlot(slot);
    }
  }
  return handlerInSlot(kAllRolesSlot);
}

std::optional<HandlerTag> QDHandlerPref::GetTagForContentType(const QDDatabase& db, std::string_view contentType) {
  return GetOrCreateTagForContentType(
      contentType, [&](std::string_view text, Fold fold) { return _QDDatabaseGetStringForRBString(db, text, fold); });
}

std::optional<HandlerTag> QDHandlerPref::CreateTagForContentType(QDDatabase& db, std::string_view contentType) {
  return GetOrCreateTagForContentType(contentType, [&](std::string_view text, Fold fold) {
    return _QDDatabaseCreateStringForRBString(db, text, fold);
  });
}

const QDHandlerPref* QDHandlerPref::Get(const QDDatabase& db, HandlerPrefUnit unit) {
  return TWStoreGetRecord<QDHandlerPref>(db.store(), db.schema().handlerPrefTable, unit);
}

HandlerPrefUnit QDHandlerPref::GetHandlerPref(const QDDatabase& db, HandlerTag tag) {
  for (const BindableID id : boundValues(db, tag.map, tag.string)) {
    if (id.tag() > BindableTag::HandlerPref) break;
    if (id.tag() == BindableTag::HandlerPref && id.unit()) return id.unit<HandlerPrefUnit>();
  }
  return {};
}

Result<HandlerPrefUnit> QDHandlerPref::GetOrAddHandlerPref(QDDatabase& db, HandlerTag tag) {
  if (const HandlerPrefUnit unit = GetHandlerPref(db, tag)) return unit;
  return Add(db, tag);
}

Result<HandlerPrefUnit> QDHandlerPref::Add(QDDatabase& db, HandlerTag tag) {
  if (!tag.string) return fail(Status::BadParameter);
  const QDHandlerPref record{.options = {}, .tag = tag.string, .tagClass = db.schema().tagClass(tag.map)};
  const HandlerPrefUnit unit = QD_TRY(addBindableRecord(db, db.schema().handlerPrefTable, record));
  retainString(db, record.tag);
  retainString(db, record.tagClass);
  if (const Result<> bound = _QDBindableActivate(db, unit, tag.map, tag.string, _QDBindableComparePriority); !bound) {
    Remove(db, unit);
    return fail(bound.error());
  }
  return unit;
}

void QDHandlerPref::Remove(QDDatabase& db, HandlerPrefUnit unit) {
  const auto record = TWStoreCopyRecord<QDHandlerPref>(db.store(), db.schema().handlerPrefTable, unit);
  if (!record) return;
  removeBindableKey(db, record->key);
  if (const auto map = _QDDatabaseFindBindingMapIndexForTagClass(db, record->tagClass)) {
    _QDBindableDeactivate(db, unit, *map, record->tag).ignore();
  }
  releaseString(db, record->tag);
  releaseString(db, record->tagClass);
  for (const StringRef handler : record->handlers) releaseString(db, handler);
  TWStoreFreeUnit(db.store(), db.schema().handlerPrefTable, unit);
}

uint32_t QDHandlerPref::GetGeneration(const QDDatabase& db, HandlerPrefUnit unit) {
  const QDHandlerPref* record = Get(db, unit);
  return record ? record->generation : 0;
}

void QDHandlerPref::SetGeneration(QDDatabase& db, HandlerPrefUnit unit, uint32_t generation) {
  update(db, unit, [&](QDHandlerPref& record) { record.generation = generation; });
}

void QDHandlerPref::UpdateBindingGenerationForTag(QDDatabase& db, HandlerTag tag) {
  bumpBoundGenerations(db, tag.map, tag.string);
}

void QDHandlerPref::SetOptions(QDDatabase& db, HandlerPrefUnit unit, Flags<HandlerPrefOption> options) {
  update(db, unit, [&](QDHandlerPref& record) { record.options = options; });
}

Result<> QDHandlerPref::SetOptionsForTag(QDDatabase& db, HandlerTag tag, Flags<HandlerPrefOption> options) {
  SetOptions(db, QD_TRY(GetOrAddHandlerPref(db, tag)), options);
  return {};
}

void QDHandlerPref::SetRoleHandler(QDDatabase& db, HandlerPrefUnit unit, Roles roles, RoleHandler handler) {
  retainString(db, handler.identifier);  // Its only count may be in a slot that is about to be cleared.
  update(db, unit, [&](QDHandlerPref& record) {
    if (roles == kAllRoles) {
      clearSingleRoles(db, record, roles);
      putInSlot(db, record, kAllRolesSlot, handler);
    } else {
      setSingleRoles(db, record, roles, handler);
    }
    record.generation = nextGeneration(db);
  });
  releaseString(db, handler.identifier);
}

Result<> QDHandlerPref::SetRoleHandlerForTag(QDDatabase& db, HandlerTag tag, Roles roles, RoleHandler handler) {
  const HandlerPrefUnit unit = QD_TRY(GetOrAddHandlerPref(db, tag));
  SetRoleHandler(db, unit, roles, handler);
  UpdateBindingGenerationForTag(db, tag);
  return {};
}

void QDHandlerPref::RemoveHandlersForTag(QDDatabase& db, HandlerTag tag) {
  const HandlerPrefUnit unit = GetHandlerPref(db, tag);
  if (!unit) return;
  SetRoleHandler(db, unit, kAllRoles, {});
  UpdateBindingGenerationForTag(db, tag);
}

void QDHandlerPref::RemoveRoleHandlerForTag(QDDatabase& db, HandlerTag tag, Roles roles) {
  const HandlerPrefUnit unit = GetHandlerPref(db, tag);
  if (!unit) return;
  bool anyLeft = false;
  update(db, unit, [&](QDHandlerPref& record) {
    clearSingleRoles(db, record, roles);
    anyLeft =
        std::any_of(record.handlers, record.handlers + kAllRolesSlot, [](StringRef handler) { return !!handler; });
  });
  UpdateBindingGenerationForTag(db, tag);
  if (!anyLeft) Remove(db, unit);
}

void QDHandlerPref::Display(FILE* stream, const QDContext& context, HandlerPrefUnit unit, const QDHandlerPref& record) {
  const QDDatabase& db = context.db();
  const DumpWriter out(stream, db);
  out.heading("handler", unit);
  if (const auto map = _QDDatabaseFindBindingMapIndexForTagClass(db, record.tagClass)) {
    out.string(kTagLabels[static_cast<size_t>(*map)], record.tag);
  }
  out.text("options:", record.options.has(HandlerPrefOption::IgnoreCreator) ? "ignore-creator" : "");

  const auto show = [&](size_t slot, StringRef handler) {
    out.text(kSlotLabels[slot], format("%s (0x%x)", stringCharacters(db, handler).view(), handler.value));
  };
  const StringRef forAllRoles = record.roleHandler(kAllRoles).identifier;
  for (size_t slot = 0; slot < kAllRolesSlot; ++slot) {
    const StringRef handler = record.roleHandler(rolesOfSlot(slot)).identifier;
    if (handler != forAllRoles) show(slot, handler);
  }
  if (forAllRoles) show(kAllRolesSlot, forAllRoles);
}

std::optional<NamedRoleHandler> _QDHandlerPrefCopyRoleHandler(const QDDatabase& db, HandlerPrefUnit unit, Roles roles) {
  const QDHandlerPref* record = QDHandlerPref::Get(db, unit);
  if (!record) return std::nullopt;
  const RoleHandler handler = record->roleHandler(roles);
  std::optional<std::string> identifier = copyString(db, handler.identifier);
  if (!identifier) return std::nullopt;
  return NamedRoleHandler{std::move(*identifier), handler.version};
}

}  // namespace quodra
