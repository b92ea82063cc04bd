#include <quodra/Base/Defaults.h>
#include <quodra/Base/FSNode/FSNodeFunctions.h>
#include <quodra/Database/Bundles/BundleNode.h>
#include <quodra/Database/Bundles/Unregistration.h>
#include <quodra/Database/Records/Alias.h>
#include <quodra/Database/Records/Container.h>
#include <quodra/Database/SchemaCache.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Database/Strings.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

bool isDaemon() { return _QDDefaults::sharedInstance().isServer(); }

URL locationURL(const std::string& path, const QDBundleData& bundle) {
  return URL::file(path, bundle._itemFlags.has(ItemFlag::Container));
}

bool sandboxShows(const std::string& path, const QDBundleData& bundle) {
  return _FSCanReadURLMetadataFromSandbox(locationURL(path, bundle));
}

bool isKernelPath(std::string_view path) { return !path.empty() && path.find('\0') == std::string_view::npos; }

// A bundle folder's node holds no status read, as one made for it afresh would not: the daemon keeps a node for each
// bundle, and asks the disk again when it checks one. So the one status read that finds the folder is made here, and
// the node only learns that it is a directory. A caller that is about to list the folder has it opened instead, which
// finds it as well: what opens as a directory without following a link is one. What does not open is looked at as
// before, since a folder that may not be read is still there.
Result<FSNode> directoryOnDisk(const std::string& path, const URL& url, FileDescriptor* folder) {
  if (folder) {
    if (Result<FileDescriptor> opened = openDirectoryToList(path, Links::NoFollow)) {
      *folder = std::move(*opened);
      return FSNodeCreateWithURL(url, FSNodeFlag::IsDirectory);
    }
  }
  const Result<FileStatus> status = fileStatus(path);
  if (!status || status->st_ino == 0) return fail(Status::FileNotFound);
  if (!S_ISDIR(status->st_mode)) return FSNodeCreateWithPath(path);
  return FSNodeCreateWithURL(url, FSNodeFlag::IsDirectory);
}

// The URL that the sandbox was asked about becomes the node's, unless the disk shows the other kind of item: a
// directory's node has a directory URL, anything else's has none.
Result<FSNode> lookOnDisk(const QDDatabase& db, const QDBundleData& bundle, FileDescriptor* folder) {
  const std::string path = QD_TRY(_QDAliasCopyPath(db, bundle.alias));
  const URL url = locationURL(path, bundle);
  if (!_FSCanReadURLMetadataFromSandbox(url)) return fail(Status::FileNotFound);
  if (!isKernelPath(path)) return FSNodeCreateWithPath(path);
  if (url.hasDirectoryPath()) return directoryOnDisk(path, url, folder);
  FSNode node = QD_TRY(FSNodeCreateWithURL(url));
  if (!node.getInodeNumber()) return fail(Status::FileNotFound);
  if (node.isDirectory()) return FSNodeCreateWithPath(path, FSNodeFlag::IsDirectory);
  return node;
}

Result<FSNode> locate(const QDDatabase& db, BundleUnit unit, const QDBundleData& bundle, bool distrustCache,
                      FileDescriptor* folder = nullptr) {
  const auto cached = _QDSchemaCacheRead(db, [&](const _QDSchemaCache& cache) {
    const auto entry = cache.bundleNodes.find(unit);
    return entry == cache.bundleNodes.end() ? std::nullopt : std::make_optional(entry->second);
  });
  if (cached) {
    const std::optional<FSNode>& node = *cached;
    if (!node) return fail(Status::FileNotFound);
    if (!distrustCache || node->getFileIdentifier()) return *node;
  }
  Result<FSNode> node = lookOnDisk(db, bundle, folder);
  _QDSchemaCacheWrite(db, [&](_QDSchemaCache& cache) {
    makeRoomFor(cache.bundleNodes, unit);
    cache.bundleNodes.insert_or_assign(unit, node.ok());
  });
  return node;
}

// Gone for certain. A bundle that merely cannot be looked at keeps its record.
bool hasVanished(QDDatabase& db, const QDBundleData& bundle) {
  const Result<std::string> path = _QDAliasCopyPath(db, bundle.alias);
  if (!path || !isContainerMounted(db, bundle.container) || !sandboxShows(*path, bundle)) return false;
  const Result<FileStatus> status = fileStatus(*path);
  return status.is(Errno::NoSuchFile) || status.is(Errno::NotDirectory);
}

// The caller may be a reader in the middle of a stored array, so this is always a barrier of its own.
void unregisterLaterIfVanished(BundleUnit unit) {
  postDatabaseWriter([unit] {
    Result<QDContext> context = _QDContextInit();
    const std::optional<QDBundleData> bundle = context ? copyBundle(context->db(), unit) : std::nullopt;
    if (!bundle) return;
    if (hasVanished(context->db(), *bundle)) return _QDUnregisterBundle(&*context, unit).ignore();
    _QDSchemaCacheWrite(context->db(), [&](_QDSchemaCache& cache) { cache.bundleNodes.erase(unit); });
  });
}

Result<FSNode> libraryItemNode(const QDDatabase& db, const QDBundleData& bundle, const FSNode& node, StringRef child) {
  const StringCharacters library = stringCharacters(db, bundle.libraryPath);
  const StringCharacters item = stringCharacters(db, child);
  if (!item || (bundle.libraryPath && !library)) return fail(Status::GenericFailure);
  // The bundle's own property list can supply both.
  const std::string path = std::string(library.view()).append(item.view());
  if (!isContainedRelativePath(path)) return fail(Status::FileNotFound);
  return FSNodeCopyChild(node, path, FSNodeFlag::Resolve);
}

}  // namespace

Result<FSNode> _QDBundleCopyOrCheckNode(QDDatabase& db, BundleUnit unit, StringRef child, CheckNode check) {
  const std::optional<QDBundleData> bundle = copyBundle(db, unit);
  if (!bundle || !_QDContainerGet(db, bundle->container)) return fail(Status::BadRecord);
  if (!isContainerMounted(db, bundle->container)) return fail(Status::VolumeNotMounted);

  const bool checks = check == CheckNode::Yes && isDaemon();
  Result<FSNode> node = locate(db, unit, *bundle, checks);
  if (checks && node.is(Status::FileNotFound)) unregisterLaterIfVanished(unit);
  return node && child ? libraryItemNode(db, *bundle, *node, child) : node;
}

Result<FSNode> _QDBundleCopyNodeOpeningFolder(QDDatabase& db, BundleUnit unit, FileDescriptor& folder,
                                              std::optional<std::optional<FSNode>>& seen) {
  const std::optional<QDBundleData> bundle = copyBundle(db, unit);
  if (!bundle || !_QDContainerGet(db, bundle->container)) return fail(Status::BadRecord);
  if (!isContainerMounted(db, bundle->container)) return fail(Status::VolumeNotMounted);
  Result<FSNode> node = lookOnDisk(db, *bundle, &folder);
  seen = node.ok();
  return node;
}

Result<> _QDBundleCheckNode(QDDatabase& db, BundleUnit unit) {
  return isDaemon() ? _QDBundleCopyOrCheckNode(db, unit, {}, CheckNode::Yes).status() : Result<>();
}

bool _QDNodeHasChanged(const FSNode& node, const QDBundleData& record) {
  const Result<Date> modified = node.getContentModificationDate();
  return !modified || storedTime(*modified) != record._mtime;
}

}  // namespace quodra
