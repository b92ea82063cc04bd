#include <algorithm>

#include <quodra/Base/FSNode/FSNodeFunctions.h>
#include <quodra/Database/Bundles/BundleLookup.h>
#include <quodra/Database/Records/Container.h>
#include <quodra/Database/Strings.h>
#include <quodra/Info/Libraries.h>
#include <quodra/Info/Registration.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Text/ASCII.h>

namespace quodra {
namespace {

struct LibraryFolder {
  std::string_view identifier;
  std::string_view path;
  bool isSearched;  // for the library that a node lies in
};

constexpr LibraryFolder kLibraryFolders[] = {
    {kQDSystemLibraryBundleIdentifier, "/System/Library", true},
    {kQDLocalLibraryBundleIdentifier, "/Library", true},
    {kQDNetworkLibraryBundleIdentifier, "/Network/Library", true},
    {kQDZorvelInternalLibraryBundleIdentifier, "/ZorvelInternal/Library", false},
};

// Only what lies in one of these has an item index.
constexpr std::string_view kItemSubfolders[] = {
    "Searchlet", "Cranfel", "Widgets", "Peekview", "LoginItems", "Contacts", "Script Libraries",
};

// What follows the folder, whose name may be in any case.
std::optional<std::string_view> pathBelow(std::string_view path, std::string_view folder) {
  if (!startsWithIgnoringASCIICase(path, folder) || !path.substr(folder.size()).starts_with('/')) return std::nullopt;
  return path.substr(folder.size() + 1);
}

std::optional<size_t> itemIndexOf(const QDDatabase& db, const QDBundleData& library, const FSNode& node,
                                  std::string_view relativePath) {
  const auto holdsNode = [&](std::string_view subfolder) { return pathBelow(relativePath, subfolder).has_value(); };
  if (!library.libraryItems || std::ranges::none_of(kItemSubfolders, holdsNode)) return std::nullopt;
  const StringRef item =
      _QDDatabaseGetStringForRBString(db, std::string(relativePath).append(node.isDirectory() ? "/" : ""), Fold::No);
  const auto items = arrayValues<StringRef>(db, library.libraryItems);
  const auto found = std::ranges::find(items, item);
  return found == items.end() ? std::nullopt : std::optional<size_t>(found - items.begin());
}

}  // namespace

std::optional<std::string> _QDPathForBundleLibraryIdentifier(std::string_view identifier) {
  for (const LibraryFolder& folder : kLibraryFolders) {
    if (folder.identifier == identifier) return devicePath(folder.path);
  }
  return std::nullopt;
}

std::optional<LibraryPlace> _QDGetLibraryBundleIdentifierAndItemIndexForNode(const QDContext& context,
                                                                             const FSNode& node) {
  const std::string path = pathOnDevice(node.path()).value_or("");
  for (const LibraryFolder& folder : kLibraryFolders) {
    const std::optional<std::string_view> relativePath = pathBelow(path, folder.path);
    if (!folder.isSearched || !relativePath) continue;
    const Result<BundleUnit> unit = _QDBundleFindWithInfo(context, {.identifier = folder.identifier});
    if (!unit) break;
    const QDDatabase& db = context.db();
    return LibraryPlace{folder.identifier, itemIndexOf(db, *_QDBundleGet(db, *unit), node, *relativePath)};
  }
  return std::nullopt;
}

Result<> _QDRegisterLibrary(QDContext& context, std::string_view identifier, RegistrationOptions options) {
  const std::optional<std::string> path = _QDPathForBundleLibraryIdentifier(identifier);
  if (!path) return fail(Status::FileNotFound);
  const FSNode node = QD_TRY(FSNodeCreateWithPath(*path));
  const RegistrationPlan plan = QD_TRY(planRegistration(context, node, options));
  if (!plan.isNeeded()) return {};

  QDRegistrationInfo info(RegistrationAction::LibraryItem, QDBundleClass::Library, options, plan.container,
                          plan.existing);
  QD_TRY(describeBundleNode(context, node, info));
  const Bytes bookmark = QD_TRY(FSNodeBookmarkDataCreateFromFSNode(node));
  const Dictionary installation{{kRBBundleIdentifierKey, identifier}};
  return _QDDispatchRegistration(context, info, bookmark, node.URL(), &installation).status();
}

}  // namespace quodra
