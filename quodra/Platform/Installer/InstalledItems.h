// What is installed on the device, as the installer knows it. Any thread may read; writers hold the installer's lock.
//
// An installed application has a bundle container, a directory named for its identifier. The records of the application
// and of its plug-ins lie there beside the bundle, so that one rename installs, replaces or removes them all together.
// What ships with the device has no records and is described from its bundles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <quodra/Platform/Bundles/Bundle.h>
#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Core/FunctionRef.h>
#include <quodra/Platform/Installer/ItemKeys.h>
#include <quodra/Platform/Process/Profile.h>

namespace quodra {

// In a bundle container: what the store says about the application.
inline constexpr std::string_view kStoreMetadataFile = "MelotraMetadata.plist";
// In a bundle container: the folder of the placeholder. Beside an installed application it holds its own record too.
inline constexpr std::string_view kPlaceholderFolder = "Placeholder";
// In a bundle.
inline constexpr std::string_view kPlugInsFolder = "PlugIns";
inline constexpr std::string_view kPlugInExtension = "appex";
inline constexpr std::string_view kEntitlementsFile = "Entitlements.plist";
inline constexpr std::string_view kPlaceholderEntitlementsFile = "PlaceholderEntitlements.plist";

// Where the container lies, whether or not it exists. Errno::InvalidArgument for an identifier that cannot name one.
Result<std::string> bundleContainerPath(std::string_view identifier);

// The name of the file that holds the record of an application or of one of its plug-ins.
Result<std::string> itemRecordName(const Dictionary& item);

// Writes or replaces that file.
Result<> writeItemRecord(const std::string& container, const Dictionary& item);

// The record of a container's application, with the parallel placeholder if there is one.
Result<Dictionary> readApplicationRecord(const std::string& container);

// Gets an item, or the reason why one cannot be read.
using ItemVisitor = FunctionRef<void(const Result<Dictionary>&)>;

// For a visitor that registers the applications: called on a reading thread with each application's bundle and item
// before the item is visited, to do ahead what registering it would do first without the database. Any thread.
using ApplicationPreparer = FunctionRef<void(const Bundle&, const Dictionary&)>;

// The application of one container, then its plug-ins. Fails when the container cannot be listed.
Result<> enumerateItemRecords(const std::string& container, ItemVisitor visit);

// What ships with the device: the frameworks, the hidden applications and then the other applications. Each group goes
// by name, and each item is followed by its plug-ins. A failure means that a whole group is missing.
Result<> enumerateShippedItems(ItemVisitor visit);

// Whether one of those has this identifier, in any case.
Result<bool> isShippedIdentifier(std::string_view identifier);

// The shipped items, and then the installed ones in the same manner.
// A container that an uninstall or an upgrade moves meanwhile is read as it is afterwards, or not at all.
Result<> enumerateInstalledItems(ItemVisitor visit);

// The same for a visitor that registers them. What registration first asks of the shipped applications' files, and
// of their volume, is learnt while their bundles are read, and each is prepared there.
Result<> enumerateInstalledItemsToRegister(ItemVisitor visit, ApplicationPreparer prepare);

}  // namespace quodra
