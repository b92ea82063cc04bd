#include <quodra/Platform/Files/FileTree.h>
#include <quodra/Platform/Installer/InstalledItems.h>
#include <quodra/Platform/Installer/ItemQueries.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

Result<Dictionary> findItem(std::string_view identifier) {
  std::optional<Dictionary> found;
  const auto keepIfWanted = [&](const Result<Dictionary>& item) {
    if (!found && item && (*item)[kRBBundleIdentifierKey] == identifier) found = *item;
  };
  // What ships with the device has no container to look in.
  if (!enumerateItemRecords(QD_TRY(bundleContainerPath(identifier)), keepIfWanted))
    QD_TRY(enumerateInstalledItems(keepIfWanted));
  if (!found) return fail(Errno::NoSuchFile);
  return std::move(*found);
}

// A container that was never made is empty.
Result<uint64_t> containerSize(const Value& path) {
  if (!path.string() || !fileExists(*path.string())) return 0;
  return treeSize(*path.string());
}

}  // namespace

Result<InstalledItemUsage> StowlineCopyDiskUsageForQuodra(std::string_view identifier) {
  const Dictionary item = QD_TRY(findItem(identifier));
  InstalledItemUsage usage;
  usage.dynamicBytes = QD_TRY(containerSize(item[itemKeys::kDataContainer]));
  for (const auto& group : item[itemKeys::kGroupContainers].entries())
    usage.sharedBytes += QD_TRY(containerSize(group.second));
  return usage;
}

Result<Dictionary> copyApplicationMetadata(std::string_view identifier) {
  return readDictionaryFile(appendingPathComponent(QD_TRY(bundleContainerPath(identifier)), kStoreMetadataFile));
}

}  // namespace quodra
