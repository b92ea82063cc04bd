// The user's choice of handlers for one tag. It is bound under the tag ahead of the claims, where the evaluator meets
// it first. Readers and writers as in QDDatabase.h.
#pragma once

#include <quodra/Base/Text/VersionNumber.h>
#include <quodra/Database/Bindings/Bindable.h>
#include <quodra/Database/Records/Roles.h>
#include <quodra/Database/Session/Context.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

inline constexpr std::string_view kQDHandlersKey = "QDHandlers";

enum class HandlerPrefOption : uint32_t { IgnoreCreator = 0x1 };
QD_FLAGS(HandlerPrefOption);

// What a preference is about.
using HandlerTag = BindingKey;

// Tests false when there is no handler.
struct RoleHandler {
  StringRef identifier;  // Of the bundle, folded.
  QDVersionNumber version = kQDVersionNumberNull;

  explicit operator bool() const { return static_cast<bool>(identifier); }
  bool operator==(const RoleHandler&) const = default;
};

#pragma pack(push, 4)
struct QDHandlerPref {
  // One slot for each role from None to Importer, in the order of their bits, and the last for all roles.
  static constexpr size_t kAllRolesSlot = 5;
  static constexpr size_t kSlotCount = 6;
  static constexpr Roles rolesOfSlot(size_t slot) {
    return slot == kAllRolesSlot ? kAllRoles : Roles::fromBits(1u << slot);
  }

  // The handler of the highest of `roles` that has one, else that of all roles, which kAllRoles asks for first.
  RoleHandler roleHandler(Roles roles) const;
  RoleHandler handlerInSlot(size_t slot) const { return {handlers[slot], versions[slot]}; }

  // A declared type is its own tag; a dynamic one goes by its first extension, else its first MIME type. The caller
  // owns a count of a tag that was created.
  static std::optional<HandlerTag> GetTagForContentType(const QDDatabase& db, std::string_view contentType);
  static std::optional<HandlerTag> CreateTagForContentType(QDDatabase& db, std::string_view contentType);

  static const QDHandlerPref* Get(const QDDatabase& db, HandlerPrefUnit unit);
  // The zero unit when the tag has no preference.
  static HandlerPrefUnit GetHandlerPref(const QDDatabase& db, HandlerTag tag);
  static Result<HandlerPrefUnit> GetOrAddHandlerPref(QDDatabase& db, HandlerTag tag);
  static Result<HandlerPrefUnit> Add(QDDatabase& db, HandlerTag tag);
  static void Remove(QDDatabase& db, HandlerPrefUnit unit);

  static uint32_t GetGeneration(const QDDatabase& db, HandlerPrefUnit unit);
  static void SetGeneration(QDDatabase& db, HandlerPrefUnit unit, uint32_t generation);
  static void UpdateBindingGenerationForTag(QDDatabase& db, HandlerTag tag);

  static void SetOptions(QDDatabase& db, HandlerPrefUnit unit, Flags<HandlerPrefOption> options);
  static Result<> SetOptionsForTag(QDDatabase& db, HandlerTag tag, Flags<HandlerPrefOption> options);

  // Setting kAllRoles clears the single roles. The preference takes its own count of the identifier.
  static void SetRoleHandler(QDDatabase& db, HandlerPrefUnit unit, Roles roles, RoleHandler handler);
  static Result<> SetRoleHandlerForTag(QDDatabase& db, HandlerTag tag, Roles roles, RoleHandler handler);
  static void RemoveHandlersForTag(QDDatabase& db, HandlerTag tag);
  // When no single role has a handler afterwards, the whole preference goes.
  static void RemoveRoleHandlerForTag(QDDatabase& db, HandlerTag tag, Roles roles);

  // The array of handlers in the secure preferences file; absent when it has none.
  static Value CopyHandlers();
  // Replaces every preference by those of such an array, passing over malformed elements.
  static void Load(QDDatabase& db, const Value& handlers);
  static void Save(const QDDatabase& db);

  static void Display(FILE* stream, const QDContext& context, HandlerPrefUnit unit, const QDHandlerPref& record);

  BindableKey key = 0;
  uint32_t generation = 0;
  Flags<HandlerPrefOption> options;
  StringRef tag;
  StringRef tagClass;
  StringRef handlers[kSlotCount]{};
  QDVersionNumber versions[kSlotCount]{};
};
#pragma pack(pop)

static_assert(sizeof(QDHandlerPref) == 92);
static_assert(offsetof(QDHandlerPref, tag) == 12 && offsetof(QDHandlerPref, handlers) == 20 &&
              offsetof(QDHandlerPref, versions) == 44);

struct NamedRoleHandler {
  std::string identifier;
  QDVersionNumber version;
};
// Accepts the zero unit.
std::optional<NamedRoleHandler> _QDHandlerPrefCopyRoleHandler(const QDDatabase& db, HandlerPrefUnit unit, Roles roles);

}  // namespace quodra
