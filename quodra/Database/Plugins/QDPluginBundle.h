// The Plugin table: one record for each application extension, inside a bundle or on its own. Readers and writers as in
// QDDatabase.h; readers may also call the lookups, which take a mutable database only to refresh a volume's state.
#pragma once

#include <quodra/Base/Text/StringLocalizer.h>
#include <quodra/Database/Bundles/BundleData.h>
#include <quodra/Database/QDDatabase.h>
#include <quodra/Platform/Core/FunctionRef.h>

namespace quodra {

enum class PluginFlag : uint32_t {
  ZorvelInternal = 0x1,
  HasLocalizedName = 0x2,
  InTrash = 0x4,
  InFramework = 0x8,
  IsOverride = 0x10,   // It stands in for the plug-in that its effective identifier names.
  HasOverride = 0x20,  // Another stands in for it.
  RequiresGarbageCollection = 0x40,
  ProfileValidated = 0x80,
  UPPValidated = 0x100,
};
QD_FLAGS(PluginFlag);
using PluginFlags = Flags<PluginFlag>;

enum class PluginDirectory : uint8_t {
  Applications,
  Library,
  SystemLibrary,
  UserApplications,
  UserLibrary,
  Home,
  Other = 255
};

#pragma pack(push, 4)
// A record owns its strings, its array, its property lists and its aliases.
struct QDPluginData {
  int32_t registrationTime = 0;
  PluginFlags flags;
  ArrayID machOUUIDs;  // Of strings.
  QDVersionNumber sdkVersion = kQDVersionNumberNull;
  AliasUnit bundleAlias;
  AliasUnit dataContainerAlias;
  StringRef bundleIdentifier;
  StringRef identifier;
  StringRef effectiveIdentifier;
  StringRef name;
  StringRef displayName;
  StringRef codeInfoIdentifier;
  StringRef signerOrganization;
  PlistUnit entitlements;
  PlistUnit groupContainers;
  StringRef extensionPointIdentifier;
  StringRef protocol;  // The extension point's name.
  QDVersionNumber extensionPointVersion = kQDVersionNumberNull;
  QDVersionNumber version = kQDVersionNumberNull;
  StringRef uuid;
  BundleUnit containingBundle;
  ContainerUnit container;
  StringRef executableName;
  PlistUnit dictionary;
  PluginDirectory directory = PluginDirectory::Other;
  std::array<uint8_t, 3> reserved{};
};
#pragma pack(pop)

static_assert(sizeof(QDPluginData) == 112 && std::has_unique_object_representations_v<QDPluginData>);
static_assert(offsetof(QDPluginData, sdkVersion) == 12 && offsetof(QDPluginData, identifier) == 32 &&
              offsetof(QDPluginData, entitlements) == 56 && offsetof(QDPluginData, extensionPointVersion) == 72 &&
              offsetof(QDPluginData, uuid) == 88 && offsetof(QDPluginData, directory) == 108);

inline const QDPluginData* _QDGetPlugin(const QDDatabase& db, PluginUnit unit) {
  return TWStoreGetRecord<QDPluginData>(db.store(), db.schema().pluginTable, unit);
}
// To keep across a write.
inline std::optional<QDPluginData> copyPlugin(const QDDatabase& db, PluginUnit unit) {
  return TWStoreCopyRecord<QDPluginData>(db.store(), db.schema().pluginTable, unit);
}
// As TWStoreEnumerateRecords.
inline void enumeratePlugins(const QDDatabase& db, Visitor<PluginUnit, const QDPluginData&> visit) {
  TWStoreEnumerateRecords<QDPluginData>(db.store(), db.schema().pluginTable, visit);
}
inline Date _QDPluginGetRegistrationTime(const QDPluginData& plugin) {
  return dateOfStoredTime(plugin.registrationTime);
}
// Its own identifier, or that of the plug-in that it stands in for.
inline StringRef offeredIdentifier(const QDPluginData& plugin) {
  return plugin.flags.has(PluginFlag::IsOverride) ? plugin.effectiveIdentifier : plugin.identifier;
}
// This system does not tell the directories apart.
inline PluginDirectory _QDPluginGetDirectoryForURL(const URL&) { return PluginDirectory::Other; }

// Stamps the record with the time, stores it and binds it. After a failure the caller still owns the record's contents.
Result<PluginUnit> _QDPluginAdd(QDDatabase& db, QDPluginData record);
// Frees what a record that is in no unit owns.
void releasePluginContents(QDDatabase& db, const QDPluginData& record);
Result<> setPluginFlags(QDDatabase& db, PluginUnit unit, PluginFlags flags, bool on);
// Moves the plug-in to the end of those that are bound to `protocol`, which may be none.
Result<> setPluginProtocol(QDDatabase& db, PluginUnit unit, StringRef protocol);
// Removes the record quietly, and brings back the plug-in that it overrode. Accepts a unit without a record.
void _QDPluginRemove(QDDatabase& db, PluginUnit unit);
// Also takes it off its bundle's list, drops its cached icons and announces it. NotFound for a unit without a record.
Result<> _QDPluginUnregister(QDDatabase& db, PluginUnit unit);

struct PluginCriteria {
  std::optional<std::string_view> uuid{};
  std::optional<std::string_view> identifier{};
  // Takes the match that was registered last, overrides included, in place of the first that is no override.
  bool allowOverride = false;
  const URL* url = nullptr;  // Counts only when no plug-in is bound to the strings.
};

// A plug-in on a mounted volume, or NoRecord.
Result<PluginUnit> _QDPluginFindWithInfo(QDDatabase& db, const PluginCriteria& criteria);

// Gets the identifier under which the plug-in is offered, and its entitlements.
using PluginFilter = FunctionRef<bool(std::string_view identifier, const Dictionary& entitlements)>;

// Whether the plug-in may be offered: it is within reach and not overridden, and its bundle is installed and allowed.
bool pluginIsValid(QDDatabase& db, const QDPluginData& record, std::optional<PluginFilter> filter = std::nullopt);

// A new localizer for the plug-in's information strings; an empty one when the plug-in cannot be found.
std::shared_ptr<const _QDStringLocalizer> makePluginLocalizer(const QDDatabase& db, PluginUnit unit);
// The display name, or else the bundle name. NoValue when there is none, or it has over 1024 characters.
Result<std::string> _QDPluginCopyLocalizedName(const QDDatabase& db, PluginUnit unit, bool skipDisplayName,
                                               const std::optional<Localizations>& preferredLocalizations);

// The SDK dictionary of the plug-in's extension point, or none.
PlistUnit _QDPluginGetSDKDictionaryDataUnit(const QDDatabase& db, const QDPluginData& record);

// ---- Notifications. The payload maps each plug-in's UUID to its identifiers, version and path.

namespace pluginPayloadKeys {
inline constexpr std::string_view kBundleIdentifier = "RBBundleIdentifier";
inline constexpr std::string_view kIdentifier = "HYExtensionIdentifier";
inline constexpr std::string_view kEffectiveIdentifier = "QDEffectiveIdentifier";
inline constexpr std::string_view kVersion = "RBBundleVersion";
inline constexpr std::string_view kPath = "_QDBundlePath";
}  // namespace pluginPayloadKeys

inline constexpr std::string_view kPluginsRegisteredNotification = "com.zorvel.Quodra.pluginsregistered";
inline constexpr std::string_view kPluginsWillBeRemovedNotification = "com.zorvel.Quodra.pluginswillberemoved";
inline constexpr std::string_view kPluginsUnregisteredNotification = "com.zorvel.Quodra.pluginsunregistered";

void QDPluginAddInfoToPayloadDict(const QDDatabase& db, Dictionary& payload, PluginUnit unit);
// Commits, and posts from another thread. Does nothing for an empty payload or a database that is not seeded.
void QDPluginSendNotification(const QDDatabase& db, std::string_view name, Dictionary payload);

}  // namespace quodra
