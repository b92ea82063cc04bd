#include <algorithm>
#include <set>

#include <quodra/Base/Bundles/IconDictionary.h>
#include <quodra/Base/FSNode/FSNodeFunctions.h>
#include <quodra/Base/Logs.h>
#include <quodra/Database/Bundles/QDBundle.h>
#include <quodra/Database/Items/NodeClass.h>
#include <quodra/Database/Plugins/QDPluginBundle.h>
#include <quodra/Database/PropertyLists/QDPlist.h>
#include <quodra/Database/Records/Alias.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Database/Strings.h>
#include <quodra/Info/Placeholders.h>
#include <quodra/Info/Reading/InfoDictionary.h>
#include <quodra/Info/Registration.h>
#include <quodra/Info/RegistrationKeys.h>
#include <quodra/Platform/Core/ScopeExit.h>
#include <quodra/Platform/Files/FileSecurity.h>
#include <quodra/Platform/Files/FileTree.h>
#include <quodra/Platform/Installer/InstalledItems.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

constexpr int kPlaceholderInstallType = 7;
constexpr std::string_view kInfoFile = "Info.plist";
constexpr std::string_view kAssetCatalog = "Assets.car";
constexpr std::string_view kImageExtensions[] = {"png", "jpg", "jpeg", "icns"};

const Queue& _QDGetPlaceholderQueue() {
  static const auto& queue = *new Queue(Queue::concurrent("com.zorvel.quodra.app-placeholders"));
  return queue;
}

// What the registry adds to a placeholder. It is copied out, so that no context stays open while files are written.
struct Recorded {
  Value entitlements;
  std::set<std::string> pluginPaths{};  // One bundle can have several records.
};

Result<Recorded> recordedApplication(QDContext& context, const FSNode& node) {
  const FoundBundle found = QD_TRY(_QDFindOrRegisterBundleNode(context, node, QDBundleClass::Application,
                                                               RegistrationOption::UpdateContext, nullptr));
  const QDDatabase& db = context.db();
  const QDBundleData& bundle = *_QDBundleGet(db, found.unit);
  Recorded recorded{plistDictionary(db, bundle.entitlements)};
  for (const PluginUnit unit : arrayValues<PluginUnit>(db, bundle.plugins)) {
    const QDPluginData* plugin = _QDGetPlugin(db, unit);
    if (!plugin) continue;
    if (const auto path = _QDAliasCopyPath(db, plugin->bundleAlias)) recorded.pluginPaths.insert(*path);
  }
  return recorded;
}

Result<Recorded> recordedBundle(const FSNode& node) {
  QDContext context = QD_TRY(_QDContextInit());
  const QDBundleClass bundleClass = _QDGetBundleClassForNode(&context, node);
  if (bundleClass == QDBundleClass::Application) return recordedApplication(context, node);
  if (bundleClass != QDBundleClass::Plugin || node.extension() != kPlugInExtension) return fail(Status::NotRegistrable);
  const PluginUnit unit = QD_TRY(_QDPluginFindWithInfo(context.db(), {.url = &node.URL()}));
  return Recorded{plistDictionary(context.db(), _QDGetPlugin(context.db(), unit)->entitlements)};
}

// The names, with or without scale and extension, of the primary and the alternate icons.
std::vector<std::string> iconNames(const Dictionary& info) {
  constexpr std::string_view kIconFiles = "RBBundleIconFiles";
  std::vector<std::string> names;
  const auto add = [&](const Value& files) {
    for (std::string& name : files.strings()) names.push_back(std::move(name));
    if (files.string()) names.push_back(*files.string());
  };
  const Value& icons = info["RBBundleIcons"];
  const Value& alternates = icons["RBBundleAlternateIcons"];
  add(icons[kRBBundlePrimaryIconKey][kIconFiles]);
  for (const Value& icon : alternates.elements()) add(icon[kIconFiles]);
  for (const auto& [name, icon] : alternates.entries()) add(icon[kIconFiles]);
  add(info[kIconFiles]);
  add(info[dataKeys::kIconFile]);
  return names;
}

// Only images count, so that a bundle cannot pass a file off as one that the placeholder's readers trust.
bool isFileOfIcon(std::string_view file, std::string_view icon) {
  if (std::ranges::count(kImageExtensions, asciiLowercased(pathExtension(file))) == 0) return false;
  const std::string_view stem = deletingPathExtension(file);
  return icon == file || icon == stem || icon == stem.substr(0, stem.find('@'));
}

Result<> copyContents(int source, const std::string& destination) {
  constexpr size_t kChunk = 1 << 20;
  const FileDescriptor file = QD_TRY(createFile(destination));
  ScopeExit removePart([&] { removeFile(destination).ignore(); });
  for (uint64_t offset = 0;; offset += kChunk) {
    const Bytes chunk = QD_TRY(readAt(source, offset, kChunk));
    QD_TRY(writeAll(file.get(), chunk));
    if (chunk.size() < kChunk) break;
  }
  removePart.dismiss();
  return {};
}

Result<> _QDWriteBundlePlaceholderToURLInternal(const URL& source, const std::string& destination);

// Fills a folder that nobody else can see yet.
class PlaceholderWriter {
 public:
  PlaceholderWriter(const FSNode& source, Bundle bundle, const std::string& folder)
      : _bundle(std::move(bundle)), _realPath(source.canonicalPath()), _folder(folder) {}

  Result<> write(const std::optional<Recorded>& recorded) const {
    const Dictionary info = readInfo().value_or(Value()).entries();
    if (info.empty() && !recorded) return fail(Status::NoRecord);
    if (!info.empty()) QD_TRY(writeInfo(info));
    QD_TRY(writeStoreMetadata());
    copyLocalizedNames();
    copyIcons(info);
    _QDCopyResourceURLToPlaceholder(_bundle.url().appendingPathComponent(kAssetCatalog), _folder);
    if (!recorded) return {};
    QD_TRY(writePlugins(recorded->pluginPaths));
    return recorded->entitlements.exists() ? writeList(kPlaceholderEntitlementsFile, recorded->entitlements)
                                           : Result<>();
  }

 private:
  // The copy will belong to the bundle's owner, so no link may bring in a file from elsewhere.
  Result<FileDescriptor> openInsideBundle(const URL& url) const {
    FileDescriptor file = QD_TRY(openForReading(url.path(), Links::NoFollow));
    const std::string openedPath = QD_TRY(readSymbolicLink(descriptorPath(file.get())));
    if (!pathRelativeTo(openedPath, _realPath)) return fail(Errno::AccessDenied);
    return file;
  }

  Result<Value> readInfo() const {
    const FileDescriptor file = QD_TRY(openInsideBundle(_bundle.url().appendingPathComponent(kInfoFile)));
    return readPropertyList(QD_TRY(readFile(file.get())));
  }

  Result<> writeList(std::string_view name, const Value& contents) const {
    return writePropertyListFile(appendingPathComponent(_folder, name), contents, PropertyListFormat::Binary);
  }

  Result<> writeInfo(Dictionary info) const {
    info.set(itemKeys::kIsPlaceholder, true);
    info.set(itemKeys::kInstallType, kPlaceholderInstallType);
    info.erase("RBBundleInfoPlistURL");
    info.erase("RBBundleRawInfoPlistURL");
    return writeList(kInfoFile, std::move(info));
  }

  Result<> writeStoreMetadata() const {
    auto metadata = _QDCopyMelotraMetadataDictionaryForAppContainerURL(_bundle.url().deletingLastPathComponent());
    if (metadata) return writeList(kStoreMetadataFile, *std::move(metadata));
    QD_LOG_NOTICE(kDefaultLog,
                  "Creating placeholder for bundle %@ with no MelotraMetadata.plist, this app cannot be recovered!",
                  _bundle.url());
    return {};
  }

  // A placeholder can do without any of these.
  void _QDCopyResourceURLToPlaceholder(const URL& url, const std::string& folder) const {
    if (const Result<FileDescriptor> file = openInsideBundle(url))
      copyContents(file->get(), appendingPathComponent(folder, url.lastPathComponent())).ignore();
  }

  Result<std::string> _QDCreatePlaceholderSubfolder(std::string_view name) const {
    if (!isSinglePathComponent(name)) return fail(Status::BadName);
    std::string path = appendingPathComponent(_folder, name);
    QD_TRY(makeDirectories(path, kPrivateDirectoryMode));
    return path;
  }

  void copyLocalizedNames() const {
    for (const std::string& localization : _bundle.localizations()) {
      const Result<std::string> folder = _QDCreatePlaceholderSubfolder(localization + ".lproj");
      const std::optional<URL> table = _bundle.resourceURL(kInfoPlistStringsFile, kStringsTableType, localization);
      if (folder && table) _QDCopyResourceURLToPlaceholder(*table, *folder);
    }
  }

  void copyIcons(const Dictionary& info) const {
    const std::vector<std::string> icons = iconNames(info);
    for (const std::string& file : listDirectory(_bundle.path()).value_or(std::vector<std::string>())) {
      if (std::ranges::any_of(icons, [&](const std::string& icon) { return isFileOfIcon(file, icon); }))
        _QDCopyResourceURLToPlaceholder(_bundle.url().appendingPathComponent(file), _folder);
    }
  }

  // A plug-in that is no longer there is left out; one that cannot be written would be lost with the bundle.
  Result<> writePlugins(const std::set<std::string>& paths) const {
    for (const std::string& path : paths) {
      const std::string folder = QD_TRY(_QDCreatePlaceholderSubfolder(kPlugInsFolder));
      const Result<> written = _QDWriteBundlePlaceholderToURLInternal(
          URL::file(path), appendingPathComponent(folder, lastPathComponent(path)));
      const bool isMissing =
          written.is(Status::NotADirectory) || written.is(Status::NotRegistrable) || written.is(Status::NoRecord);
      if (!written && !isMissing) return written;
    }
    return {};
  }

  const Bundle _bundle;
  const std::string _realPath;
  const std::string& _folder;
};

// Not every volume can keep the mark, and the placeholder's extension says as much.
void markAsPackage(const std::string& folder) {
  const KestromInfo info{.flags = KestromInfo::kHasBundle};
  setResourceValue(URL::file(folder, true), _kRBURLKestromInfoKey, copyBytes(bytesOf(info))).ignore();
}

Result<> _QDWriteBundlePlaceholderToURLInternal(const URL& sourceURL, const std::string& destination) {
  const FSNode source = QD_TRY(FSNodeCreateWithURL(sourceURL));
  std::optional<Bundle> bundle = source.isDirectory() ? Bundle::open(sourceURL) : std::nullopt;
  if (!bundle) return fail(Status::NotADirectory);
  const Result<Recorded> recorded = asDatabaseReader([&] { return recordedBundle(source); });
  if (!recorded && !recorded.is(Status::NotFound) && !recorded.is(Status::NoRecord)) return recorded.status();

  const std::string folder = QD_TRY(
      makeUniqueDirectory(appendingPathComponent(deletingLastPathComponent(destination), ".placeholder.XXXXXX")));
  ScopeExit removeFolder([&] { removeTree(folder).ignore(); });
  QD_TRY(PlaceholderWriter(source, *std::move(bundle), folder).write(recorded.ok()));
  markAsPackage(folder);
  QD_TRY(copyFileSecurityToTree(source.path(), folder));
  QD_TRY(renameFile(folder, destination));
  removeFolder.dismiss();
  return {};
}

}  // namespace

void _QDWriteApplicationPlaceholderToURL(const URL& source, const URL& destination, uint32_t options,
                                         UniqueFunction<void(Result<>)> completion) {
  if (!completion) return;
  if (!source.fileSystemPath() || !destination.fileSystemPath() || options != 0)
    return completion(fail(Status::BadParameter));
  _QDGetPlaceholderQueue().async([source, destination, completion = std::move(completion)] {
    completion(withStatusError(_QDWriteBundlePlaceholderToURLInternal(source, destination.path())));
  });
}

}  // namespace quodra
