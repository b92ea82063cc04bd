/*
 * Finishes a staged folder before it is swapped in, and builds the item dictionaries that the
 * registry gets. Files are written under `staged`, while the records name paths under `container`,
 * which hold true only after the swap. For a bundle container, ContainerStager handles the
 * application, then its plug-ins, then the store's metadata. For a parallel placeholder, one
 * function writes the placeholder's record and answers the installed application's item with it
 * attached.
 */
#include <algorithm>

#include <quodra/Platform/Files/SystemCalls.h>
#include <quodra/Platform/Installer/Grants.h>
#include <quodra/Platform/Installer/InstalledItems.h>
#include <quodra/Platform/Installer/Staging.h>
#include <quodra/Platform/Installer/WorkFolder.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

// Nobody sees a staged file, and the whole folder is brought to the disk at once, so this is neither atomic nor synced.
Result<> writeStagedFile(const std::string& folder, std::string_view name, ByteView contents) {
  FileDescriptor file = QD_TRY(createFile(appendingPathComponent(folder, name), kSharedFileMode));
  QD_TRY(writeAll(file.get(), contents));
  return closeFile(std::move(file));
}

Result<> writeStagedRecord(const std::string& folder, const Dictionary& item) {
  const Bytes contents = QD_TRY(writePropertyList(item, PropertyListFormat::Binary));
  return writeStagedFile(folder, QD_TRY(itemRecordName(item)), contents);
}

// The registry tells versions apart by the bundle's date, in whole seconds, so each is dated after the one before.
time_t dateAfter(const Value& previousPath) {
  // If the previous bundle is dated 1000 and the clock says 1000 or 900, the answer is 1001; at
  // 5000 it is 5000. Where no status can be read, the other operand is 0 and the clock wins.
  const Result<FileStatus> previous = fileStatus(previousPath.copyString().value_or(""));
  return std::max(::time(nullptr), previous ? previous->st_mtime + 1 : 0);
}

Result<> setDate(const std::string& path, time_t date) {
  // Access time, then modification time, both with zero nanoseconds.
  const timespec times[] = {{date, 0}, {date, 0}};
  return writingCall(WriteOperation::SetAttribute, [&] { return ::utimensat(AT_FDCWD, systemPath(path), times, 0); })
      .status();
}

// Good for one stage() call, which moves the collected items out. The package and both paths are
// held by reference and must outlive it.
class ContainerStager {
 public:
  ContainerStager(const Package& package, const std::string& staged, const std::string& container)
      : _package(package),
        _staged(staged),
        _container(container),
        _date(dateAfter(readApplicationRecord(container).value_or(Dictionary())[itemKeys::kPath])) {}

  Result<Array> stage(const Dictionary& extras) {
    const PackagedBundle& application = _package.application;
    // Comes first, because the dates and the search for metadata below already use the paths that
    // pathIn gives after this move.
    if (_package.isPlaceholder) QD_TRY(moveIntoPlaceholderFolder());

    Dictionary own{{itemKeys::kApplicationType, grantedType(application)},
                   {itemKeys::kBundleContainer, _container},
                   {itemKeys::kIsDeletable, true},
                   {itemKeys::kStaticDiskUsage, _package.size}};
    own.merge(extras);
    QD_TRY(add(application, own));
    for (const PackagedBundle& plugIn : _package.plugIns) {
      QD_TRY(add(plugIn,
                 {{itemKeys::kApplicationType, itemTypes::kPlugin}, {itemKeys::kPluginOwner, application.identifier}}));
    }
    QD_TRY(keepStoreMetadata());
    return std::move(_items);
  }

 private:
  // Called with _staged to reach the files where they are now, and with _container to record where
  // they will be after the swap.
  std::string pathIn(const std::string& container, const PackagedBundle& bundle) const {
    return appendingPathComponent(appendingPathComponent(container, _package.isPlaceholder ? kPlaceholderFolder : ""),
                                  bundle.path);
  }

  // So that a placeholder and its application never have the same path.
  Result<> moveIntoPlaceholderFolder() const {
    QD_TRY(makeDirectory(appendingPathComponent(_staged, kPlaceholderFolder)));
    return renameFile(appendingPathComponent(_staged, _package.application.path),
                      pathIn(_staged, _package.application));
  }

  // The record comes before the data container, which it thereby marks for removal should the installation fail.
  Result<> add(const PackagedBundle& bundle, Dictionary item) {
    // Read from the item's application type, so the caller must have set that before calling;
    // without it a plug-in would get an application's data container.
    const ContainerClass dataClass = dataContainerClass(item);
    const std::string data = QD_TRY(userContainerLocation(dataClass, bundle.identifier));
    const Dictionary entitlements = grantedEntitlements(bundle);
    item.merge({{kRBBundleIdentifierKey, bundle.identifier},
                {itemKeys::kCodeInfoIdentifier, bundle.identifier},
                {itemKeys::kPath, pathIn(_container, bundle)},
                {itemKeys::kEntitlements, entitlements},
                {itemKeys::kIsContainerized, true},
                {itemKeys::kDataContainer, data}});
    QD_TRY(writeStagedRecord(_staged, item));
    QD_TRY(userContainerPath(dataClass, bundle.identifier, ContainerCreation::WhenMissing));
    // A bundle without an executable gets no profile. The profile is built from the same
    // entitlements and data path as the record, so the two agree.
    if (bundle.executable) {
      const Profile profile{.entitlements = entitlements, .sandbox = Sandbox{.container = data}};
      const ContainedProfile file = QD_TRY(containedProfile(*bundle.executable, profile));
      QD_TRY(writeStagedFile(_staged, file.fileName, file.contents));
    }
    _items.emplace_back(std::move(item));
    return setDate(pathIn(_staged, bundle), _date);
  }

  // The package's own, else that of the version before it.
  Result<> keepStoreMetadata() const {
    // Only a missing file leads on to the next folder. Another error ends the search, so that
    // metadata which is there but can't be read is not passed over for an older one. Finding none
    // at all is a success.
    for (const std::string& folder : {pathIn(_staged, _package.application), _container}) {
      const Result<Bytes> metadata = readFile(appendingPathComponent(folder, kStoreMetadataFile));
      if (metadata) return writeStagedFile(_staged, kStoreMetadataFile, *metadata);
      if (!metadata.is(Errno::NoSuchFile)) return metadata.status();
    }
    return {};
  }

  const Package& _package;
  const std::string& _staged;
  const std::string& _container;
  // Worked out once, from the record still in _container, and given to the application and its
  // plug-ins alike.
  const time_t _date;
  Array _items;
};

}  // namespace

Result<Array> stageContainer(const Package& package, const Dictionary& extras, const std::string& staged,
                             const std::string& container) {
  return ContainerStager(package, staged, container).stage(extras);
}

Result<Array> stageParallelPlaceholder(const Package& package, const Dictionary& extras, const std::string& staged,
                                       const std::string& container) {
  const PackagedBundle& bundle = package.application;
  // An application must already be installed here: without its record this fails, whereas
  // ContainerStager carries on.
  Dictionary application = QD_TRY(readApplicationRecord(container));
  // `staged` itself becomes the placeholder folder, so a bundle at staged/X is recorded as
  // container, kPlaceholderFolder, X.
  const std::string path = appendingPathComponent(appendingPathComponent(container, kPlaceholderFolder), bundle.path);
  Dictionary placeholder{{kRBBundleIdentifierKey, bundle.identifier},
                         {itemKeys::kApplicationType, application[itemKeys::kApplicationType]},
                         {itemKeys::kPath, path},
                         {itemKeys::kStaticDiskUsage, package.size}};
  placeholder.merge(extras);
  QD_TRY(writeStagedRecord(staged, placeholder));
  // Must run before the merge below, which overwrites the path of the previous parallel
  // placeholder that the date is compared with.
  QD_TRY(
      setDate(appendingPathComponent(staged, bundle.path), dateAfter(application[itemKeys::kParallelPlaceholderPath])));

  // Changes only the dictionary that is answered. The record written above is the placeholder's,
  // and the application's own record is left as it was.
  application.merge({{itemKeys::kIsPlaceholder, true},
                     {itemKeys::kParallelPlaceholderPath, path},
                     {itemKeys::kParallelPlaceholder, placeholder}});
  return Array{std::move(application)};
}

}  // namespace quodra
