#include <quodra/Platform/Installer/DeviceInstaller.h>
#include <quodra/Platform/Installer/Grants.h>
#include <quodra/Platform/Installer/InstalledItems.h>
#include <quodra/Platform/Installer/Staging.h>
#include <quodra/Platform/Installer/WorkFolder.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

// Reports each whole percentage once.
class PercentReporter {
 public:
  static constexpr int kCopied = 90;
  static constexpr int kDone = 100;

  explicit PercentReporter(Installer::Reporter report) : _report(report) { reach(0); }

  void reach(int percent) {
    if (percent <= _reached) return;
    _reached = percent;
    _report({{QDPercentCompleteKey, percent}});
  }

 private:
  Installer::Reporter _report;
  int _reached = -1;
};

// What an application's container holds. Its lock is held for as long as this lives.
struct Container {
  static Result<Container> lock(const std::string& identifier) {
    std::string path = QD_TRY(bundleContainerPath(identifier));
    FileLock lock = QD_TRY(lockApplication(identifier));
    Dictionary record = readApplicationRecord(path).value_or(Dictionary());
    return Container{std::move(lock), std::move(path), std::move(record)};
  }

  bool holdsOnlyPlaceholder() const { return record[itemKeys::kIsPlaceholder].isTrue(); }
  bool holdsApplication() const { return !record.empty() && !holdsOnlyPlaceholder(); }
  bool holdsParallelPlaceholder() const { return record.contains(itemKeys::kParallelPlaceholder); }
  std::string placeholderFolder() const { return appendingPathComponent(path, kPlaceholderFolder); }

  FileLock held;
  std::string path;
  Dictionary record;  // Empty when there is none, or it is damaged: such a container can still be replaced or removed.
};

// What the record keeps of the options, so that a registry that is built anew finds it again.
Dictionary recordedOptions(const Package& package, const Dictionary& options) {
  Dictionary recorded{{itemKeys::kInstallType, options[QDInstallTypeKey].unsignedInteger()}};
  if (package.isPlaceholder) recorded.set(itemKeys::kIsPlaceholder, true);
  if (options[QDRestrictedDownloadKey].isTrue()) recorded.set(QDRestrictedDownloadKey, true);
  return recorded;
}

Result<Array> putInPlace(const Package& package, const Dictionary& options, const WorkFolder& work) {
  const Container container = QD_TRY(Container::lock(package.application.identifier));
  QD_TRY(checkIdentifiersAreAvailable(package));

  const bool isDowngrade = options[QDDowngradeToPlaceholderKey].isTrue();
  const bool isParallel = package.isPlaceholder && !isDowngrade && container.holdsApplication();
  const auto stage = isParallel ? stageParallelPlaceholder : stageContainer;
  Array items = QD_TRY(stage(package, recordedOptions(package, options), work.contents(), container.path));
  QD_TRY(work.swapInto(isParallel ? container.placeholderFolder() : container.path));
  return items;
}

std::optional<std::string> folderToRemove(const Container& container, const Dictionary& options) {
  const bool onlyParallel = options[QDUninstallParallelPlaceholderKey].isTrue();
  const bool onlyPlaceholders = options[QDUninstallPlaceholdersOnlyKey].isTrue();
  const bool prefersParallel = options[QDParallelPlaceholderOnlyIfExistsKey].isTrue();
  if (container.holdsParallelPlaceholder() && (onlyParallel || onlyPlaceholders || prefersParallel))
    return container.placeholderFolder();
  if (onlyParallel || (onlyPlaceholders && !container.holdsOnlyPlaceholder())) return std::nullopt;
  return container.path;
}

// Answers whether there was anything to remove.
Result<bool> takeAway(const std::string& identifier, const Dictionary& options) {
  const WorkFolder work = QD_TRY(WorkFolder::make());
  const Container container = QD_TRY(Container::lock(identifier));
  const std::optional<std::string> folder = folderToRemove(container, options);
  if (!folder || !fileExists(*folder)) return false;
  QD_TRY(work.takeFrom(*folder));
  return true;
}

}  // namespace

Result<Dictionary> DeviceInstaller::install(const std::string& source, const Dictionary& options,
                                            const ProcessIdentity& requester, Reporter report) {
  const Value& packageType = options[QDPackageTypeKey];
  if (packageType == QDPackageTypeCarrierBundle)
    return fail(Errno::NotSupported, "This device takes no carrier bundles.");

  PercentReporter percent(report);
  const WorkFolder work = QD_TRY(WorkFolder::make());
  QD_TRY(makeDirectory(work.contents()));
  const auto reportCopying = [&](double part) { percent.reach(static_cast<int>(part * PercentReporter::kCopied)); };
  const Package package = QD_TRY(
      receivePackage(source, requester, work.contents(), packageType == QDPackageTypePlaceholder, reportCopying));
  if (!package.warnings.empty())
    report({{kInstallerWarningsKey, Array(package.warnings.begin(), package.warnings.end())}});
  Array items = QD_TRY(putInPlace(package, options, work));
  percent.reach(PercentReporter::kDone);
  return Dictionary{{kInstalledAppInfoArrayKey, std::move(items)}};
}

Result<Dictionary> DeviceInstaller::uninstall(const std::string& identifier, const Dictionary& options,
                                              Reporter report) {
  if (!canUninstall(identifier)) {
    if (!QD_TRY(isShippedIdentifier(identifier))) return Dictionary();
    return fail(Errno::NotPermitted, format("%@ ships with the device and cannot be removed.", identifier));
  }
  PercentReporter percent(report);
  if (!QD_TRY(takeAway(identifier, options))) return Dictionary();
  percent.reach(PercentReporter::kDone);
  return Dictionary{{kRemovedAppInfoArrayKey, Array{Dictionary{{kRBBundleIdentifierKey, identifier}}}}};
}

bool DeviceInstaller::canUninstall(const std::string& identifier) {
  const Result<std::string> container = bundleContainerPath(identifier);
  return container && fileExists(*container);
}

Result<> DeviceInstaller::updateStoreMetadata(const std::string& identifier, ByteView propertyList) {
  const Container container = QD_TRY(Container::lock(identifier));
  if (container.record.empty()) return fail(Errno::NoSuchFile, format("%@ is not installed.", identifier));
  return writeFileAtomically(appendingPathComponent(container.path, kStoreMetadataFile), propertyList);
}

Result<> DeviceInstaller::updatePlaceholderMetadata(const std::string& identifier, const Dictionary& metadata) {
  const Container container = QD_TRY(Container::lock(identifier));
  const bool isParallel = container.holdsParallelPlaceholder();
  if (!isParallel && !container.holdsOnlyPlaceholder())
    return fail(Errno::NoSuchFile, format("%@ has no placeholder.", identifier));
  Dictionary record = isParallel ? container.record[itemKeys::kParallelPlaceholder].entries() : container.record;
  record.merge(metadata);
  return writeItemRecord(isParallel ? container.placeholderFolder() : container.path, record);
}

void DeviceInstaller::removeLeftovers() { WorkFolder::discardAll(); }

}  // namespace quodra
