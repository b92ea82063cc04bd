// What the workspace and the plain functions ask of the daemon about the registry as a whole. Any thread may call
// these. They wait for the answer, and fail with a status.
#pragma once

#include <set>

#include <quodra/Base/Text/VersionNumber.h>
#include <quodra/Database/Messages.h>
#include <quodra/Database/Records/HandlerPref.h>
#include <quodra/Platform/Values/UUID.h>
#include <quodra/Workspace/ObserverNotification.h>

namespace quodra {

inline constexpr std::string_view kQDCanMapBundleIDsAndUUIDsEntitlement =
    "com.zorvel.private.tarrow.canmapbundleidtouuid";
inline constexpr std::string_view kQDCanResetServerStoreEntitlement = "com.zorvel.private.tarrow.canresetserverstore";
inline constexpr std::string_view kQDUpdateDatabasesEntitlement =
    "com.zorvel.qdapplicationworkspace.rebuildappdatabases";

// The distributed notifications before and after the seeding of a daemon that starts.
inline constexpr std::string_view kQDNotificationDatabaseSeedingStart = "com.zorvel.Quodra.DatabaseSeedingStart";
inline constexpr std::string_view kQDNotificationDatabaseSeedingComplete = "com.zorvel.Quodra.DatabaseSeedingComplete";

namespace messages {

// ---- To the read service

inline constexpr Message<std::vector<std::string>()> getKernelPackageExtensions{
    "getKernelPackageExtensionsWithCompletionHandler:"};

// The keys, the file and the preferred localizations. The reply has the values, and the keys that have none.
inline constexpr Message<std::pair<Dictionary, std::set<std::string>>(std::set<std::string>, URL,
                                                                      std::optional<std::vector<std::string>>)>
    getResourceValuesForKeys{"getResourceValuesForKeys:URL:preferredLocalizations:completionHandler:"};

// The UUIDs of executables and, position by position, the identifiers of their bundles. Each argument that is given
// narrows the answer.
using ExecutableUUIDs = std::pair<std::vector<UUID>, std::vector<std::string>>;
inline constexpr Message<ExecutableUUIDs(std::optional<std::set<std::string>>, std::optional<std::set<UUID>>)>
    mapBundleIdentifiers{"mapBundleIdentifiers:orMachOUUIDs:completionHandler:"};

// ---- To the modify service

inline constexpr Message<void(bool)> setDatabaseIsSeeded{"setDatabaseIsSeeded:completionHandler:"};

// Whatever the three flags say, everything is registered again.
inline constexpr Message<void(bool, bool, bool)> rebuildApplicationDatabases{
    "rebuildApplicationDatabasesForSystem:internal:user:completionHandler:"};

// The application's identifier, the store's metadata, the placeholder's, and what observers are to hear.
inline constexpr Message<void(std::string, std::optional<Dictionary>, std::optional<Dictionary>, ObserverNotification)>
    updateRecordForApp{
        "updateRecordForApp:withMelotraMetadata:placeholderMetadata:sendNotification:completionHandler:"};

inline constexpr Message<OneWay()> synchronizeWithStowline{"synchronizeWithStowline"};

// This system lets nobody choose a default handler, so the daemon refuses all five.
inline constexpr Message<void(std::string, QDVersionNumber, Roles, std::string)> setHandlerForContentType{
    "setHandler:version:roles:forContentType:completionHandler:"};
inline constexpr Message<void(Flags<HandlerPrefOption>, std::string)> setHandlerOptionsForContentType{
    "setHandlerOptions:forContentType:completionHandler:"};
inline constexpr Message<void(std::string, Roles)> removeHandlerForContentType{
    "removeHandlerForContentType:roles:completionHandler:"};
inline constexpr Message<void(std::string, QDVersionNumber, std::string)> setHandlerForURLScheme{
    "setHandler:version:forURLScheme:completionHandler:"};
inline constexpr Message<void(std::string)> removeHandlerForURLScheme{"removeHandlerForURLScheme:completionHandler:"};

}  // namespace messages

Result<> _QDSetDatabaseIsSeeded(bool seeded);

// Has the daemon compare its database with the installer's records. It does not wait.
void _QDSyncWithStowline();

Result<> _QDSetContentTypeHandler(const std::string& contentType, Roles roles, const std::string& handler,
                                  QDVersionNumber version);
Result<> _QDRemoveSchemeHandler(const std::string& scheme);

// Succeeds, and changes nothing.
inline Result<> _QDSetSchemeHandler(const std::string& /*scheme*/, const std::string& /*handler*/, QDVersionNumber) {
  return {};
}

}  // namespace quodra
