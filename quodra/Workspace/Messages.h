// The messages that proxies and the workspace send to the daemon.
#pragma once

#include <map>
#include <set>

#include <quodra/Base/Services/Service.h>
#include <quodra/Workspace/Proxies/DiskUsage.h>
#include <quodra/Workspace/ValidationToken.h>

namespace quodra {

enum class DeviceIdentifierType : int32_t { Vendor = 0, Advertising = 1 };

namespace messages {

// ---- To the read service

// The fields of a LocalizedNameRequest in their order, then the token.
inline constexpr Message<std::string(std::optional<std::string>, std::optional<std::string>, std::optional<std::string>,
                                     std::optional<std::string>, bool, std::optional<std::vector<std::string>>,
                                     std::optional<_QDBundleIDValidationToken>)>
    getLocalizedName{
        "getLocalizedNameWithBundleType:bundleIdentifier:bundleUUID:context:shortNameOnly:preferredLocalizations:"
        "validationToken:completionHandler:"};
inline constexpr Message<_QDDiskUsage(_QDDiskUsage)> getDiskUsage{"getDiskUsage:completionHandler:"};
inline constexpr Message<std::tuple<std::optional<UUID>, std::optional<uint64_t>>()> getKnowledgeUUIDAndSequenceNumber{
    "getKnowledgeUUIDAndSequenceNumberWithCompletionHandler:"};

// From each plug-in's identifier to its application's.
inline constexpr Message<std::map<std::string, std::string>(std::set<std::string>)>
    mapPlugInBundleIdentifiersToContainingBundleIdentifiers{
        "mapPlugInBundleIdentifiersToContainingBundleIdentifiers:completionHandler:"};

// ---- To the device-identifier service

// The caller's own.
inline constexpr Message<std::optional<UUID>(DeviceIdentifierType)> getIdentifierOfType{
    "getIdentifierOfType:completionHandler:"};

// The strings of the next three are the vendor's name, then the bundle identifier.
inline constexpr Message<std::optional<UUID>(DeviceIdentifierType, std::string, std::string)>
    getIdentifierOfTypeForVendor{"getIdentifierOfType:vendorName:bundleIdentifier:completionHandler:"};
inline constexpr Message<OneWay(std::string, std::string)> generateIdentifiers{
    "generateIdentifiersWithVendorName:bundleIdentifier:"};
inline constexpr Message<OneWay(std::string, std::string)> clearIdentifiersForUninstallation{
    "clearIdentifiersForUninstallationWithVendorName:bundleIdentifier:"};

inline constexpr Message<OneWay(DeviceIdentifierType)> clearAllIdentifiersOfType{"clearAllIdentifiersOfType:"};

}  // namespace messages
}  // namespace quodra
