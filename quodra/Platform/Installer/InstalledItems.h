// What is installed on the device, as the installer knows it. Any thread may read; writers hold the installer's lock.
//
// An installed application has a bundle container, a directory named for its identifier. The records of the application
// and of its plug-ins lie there beside the bundle, so that one rename installs, replaces or removes them all together.
// What ships with the device has no records and is described from its bundles.
#pragma once

#include <string>
#include <vector>

#include <quodra/Platform/Bundles/Bundle.h>
#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Core/FunctionRef.h>
#include <quodra/Platform/Installer/ItemKeys.h>

namespace quodra {

// A path of the device. Names in it that begin with "." are the installer's work in progress.
inline constexpr std::string_view kBundleContainersDirectory = "/var/containers/Bundle/Application";

// In a bundle container: what the store says about the application.
inline constexpr std::string_view kStoreMetadataFile = "MelotraMetadata.plist";
// In a bundle.
inline constexpr std::string_view kPlugInsFolder = "PlugIns";
inline constexpr std::string_view kPlugInExtension = "appex";
inline constexpr std::string_view kEntitlementsFile = "Entitlements.plist";

// Where the container lies, whether or not it exists. Errno::InvalidArgument for an identifier that cannot name one.
Result<std::string> bundleContainerPath(std::string_view identifier);

// Writes or replaces the record of an application or of one of its plug-ins. `container` may be one that is staged.
Result<> writeItemRecord(const std::string& container, const Dictionary& item);

// Gets an item, or the reason why one cannot be read.
using ItemVisitor = FunctionRef<void(const Result<Dictionary>&)>;

// The application of one container, then its plug-ins. Fails when the container cannot be listed.
Result<> enumerateItemRecords(const std::string& container, ItemVisitor visit);

// The frameworks, the hidden applications, the other applications that ship with the device and then the installed
// ones: each group by name, and each item followed by its plug-ins. A failure means that a whole group is missing.
Result<> enumerateInstalledItems(ItemVisitor visit);

}  // namespace quodra
