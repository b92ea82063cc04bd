/*
 * Gathers registration data from the disk, or hands out what was gathered ahead.
 * `_QDCreateRegistrationData` first asks `RegistrationDataAhead::take` and otherwise reads a
 * bundle or a library, depending on the action. For a bundle, the information property list starts
 * the dictionary, and the later steps add to it and read from it. `prepare` runs the same reading
 * early and puts the result on a shelf, which the static methods reach through one global pointer.
 * A single mutex guards that pointer and the shelf's contents, and it is not held while a bundle
 * is read.
 */
#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <quodra/Base/Bundles/RegistrationWarning.h>
#include <quodra/Database/PropertyLists/QDPlist.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Info/Libraries.h>
#include <quodra/Info/Reading/ExecutableHeaders.h>
#include <quodra/Info/Reading/InfoDictionary.h>
#include <quodra/Info/Reading/LibraryItems.h>
#include <quodra/Info/Reading/RegistrationData.h>
#include <quodra/Info/Records/BundleRecordBuilder.h>
#include <quodra/Info/Records/RecordBuilder.h>
#include <quodra/Info/RegistrationKeys.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Installer/InstalledItems.h>
#include <quodra/Platform/Log/Log.h>
#include <quodra/Platform/Queues/Queue.h>
#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

constexpr std::string_view kSimulatorPlatforms[] = {"pocketrasimulator", "telvanesimulator", "tickrasimulator"};
constexpr std::string_view kLibraryFolder = "Library";
// A system library that brings no application of its own takes the items of this bundle.
constexpr std::string_view kFallbackLibraryBundle = "/System/Library/Tarrow/Morvane.bundle/";

// An inode with a size of zero means that the file is there but could not be opened, or is empty.
struct ExecutableFile {
  uint64_t inode = 0;
  uint64_t size = 0;  // Zero for one that cannot be read.
};

ExecutableFile readExecutable(const std::string& path, Dictionary& data, Array* architectures) {
  FileStatus opened;
  const Result<FileDescriptor> file = openForReading(path, opened);
  // When the file cannot be opened its status is still asked for by path, so that the inode number
  // is known even then.
  const Result<FileStatus> status = file ? Result<FileStatus>(opened) : fileStatus(path, Links::Follow);
  if (!status) return {};
  const uint64_t size = file ? status->st_size : 0;
  // An empty or unopened file adds nothing to `data` or `architectures`.
  if (size > 0) _QDParseLoadCommands(file->get(), size, data, architectures);
  return {status->st_ino, size};
}

// Nothing for a bundle whose executable is not there. One that names none lacks nothing.
std::optional<ExecutableFile> addExecutable(const Bundle& bundle, Dictionary& data, Array* architectures) {
  std::optional<ExecutableFile> executable;
  if (const std::optional<URL> url = bundle.executableURL()) {
    data.set(dataKeys::kExecutablePath, _QDCopyPathRelativeToBase(url->path(), bundle.path()));
    executable = readExecutable(url->path(), data, architectures);
  }
  // Without an executable URL, the information property list decides: if it names an executable,
  // that one is missing and the bundle is marked, and if it names none, the bundle is not marked.
  // With a URL, a size of zero marks it.
  const bool isUnusable = executable ? executable->size == 0 : data[kRBBundleExecutableKey].string() != nullptr;
  if (isUnusable) data.set(dataKeys::kNoExecutableInfo, true);
  return executable;
}

bool isBuiltForSimulator(const Dictionary& data) {
  const std::string_view platform = textOf(data["DTPlatformName"]);
  return std::ranges::any_of(kSimulatorPlatforms,
                             [&](std::string_view name) { return equalIgnoringASCIICase(platform, name); });
}

// Answers its inode number.
uint64_t addMainExecutable(const Bundle& bundle, Dictionary& data) {
  Array architectures;
  const std::optional<ExecutableFile> executable = addExecutable(bundle, data, &architectures);
  if (!executable) return 0;
  // Set even when the array is empty, as long as the bundle has an executable URL.
  data.set(dataKeys::kArchitecturesAvailable, std::move(architectures));
  // A file too short to hold a Mach header is not marked, whatever platform the property list
  // names.
  if (executable->size >= kMachHeaderSize && isBuiltForSimulator(data))
    data.set(dataKeys::kRequiresPocketraSimulator, true);
  return executable->inode;
}

Dictionary infoDictionaryOf(const FSNode& node, const Bundle& bundle) {
  if (auto info = _QDCopyBundleInfoDictionary(bundle)) return *std::move(info);
  if (gLogRegistrationErrors) _QDRegistrationWarning(node, "Missing property list");
  // The entries are never without a trace of the failure: this key stands in `_QDBundleFlagMap`
  // for the Incomplete flag, as does the one for an unusable executable.
  return {{dataKeys::kInfoPlistIsMissing, true}};
}

// Only an installed application has a bundle container, where the store's metadata lies. What ships with the device,
// the core-types bundle among it, has neither, so its lack is no error.
void addStoreMetadata(const FSNode& node, const Dictionary& installation, Dictionary& data) {
  const std::optional<URL> container = directoryURLFrom(installation[itemKeys::kBundleContainer]);
  if (!container) return;
  const auto metadata = _QDCopyMelotraMetadataDictionaryForAppContainerURL(*container);
  if (metadata)
    _QDPromoteMelotraMetadataKeys(*metadata, data);
  else
    _QDRegistrationWarning(node, "Missing Melotra metadata");
}

bool hasFolder(const Bundle& bundle, std::string_view name) {
  return directoryExists(appendingPathComponent(bundle.path(), name), Links::NoFollow);
}

void addLibraryFolder(const QDContext* context, const Bundle& bundle, RegistrationData& data) {
  if (hasFolder(bundle, kLibraryFolder))
    _QDAddBundleLibraryInfo(context, bundle.url().appendingPathComponent(kLibraryFolder, true), &bundle, data);
}

void addLibraryItems(const QDContext* context, const Bundle& bundle, RegistrationData& data) {
  addLibraryFolder(context, bundle, data);
  // Any application found in the bundle's own library makes the fallback unnecessary. Otherwise
  // the fallback's items are appended to those already found.
  if (!data.nestedApplications.empty()) return;
  const std::optional<Bundle> fallback = Bundle::open(URL::file(devicePath(kFallbackLibraryBundle)));
  // The fallback bundle may itself be the one being registered, and its library must not be added
  // twice.
  if (fallback && fallback->path() != bundle.path()) addLibraryFolder(context, *fallback, data);
}

void addPlugins(const Bundle& bundle, const Dictionary& items, Dictionary& data) {
  // Both are needed: the installer must list plugins and the bundle must have the folder for them.
  if (items.empty() || !hasFolder(bundle, kPlugInsFolder)) return;
  Dictionary plugins;
  for (const auto& [key, item] : items) {
    const std::optional<URL> url = directoryURLFrom(item[itemKeys::kPath]);
    const std::optional<Bundle> plugin = url ? Bundle::open(*url) : std::nullopt;
    const std::optional<std::string> identifier = plugin ? plugin->identifier() : std::nullopt;
    // Plugins are stored under their own identifiers, not under the keys of `items`, so one that
    // cannot be opened or has no identifier is left out.
    if (!identifier) continue;
    Dictionary info = *_QDCopyBundleInfoDictionary(*plugin);
    info.set(dataKeys::kPluginPath, plugin->path());
    // Null because the architectures of a plugin are not recorded. The other findings go into the
    // plugin's own `info`, not into the data of the bundle around it.
    addExecutable(*plugin, info, nullptr);
    plugins.set(*identifier, std::move(info));
  }
  if (!plugins.empty()) data.set(dataKeys::kPlugins, std::move(plugins));
}

// `opened` is the bundle at `url` when the caller has it open already.
std::optional<RegistrationData> bundleData(const QDContext* context, QDRegistrationInfo& info, const URL& url,
                                           const Dictionary& installation, const Bundle* opened = nullptr) {
  const Result<FSNode> node = FSNode::createWithURL(url);
  std::optional<Bundle> bundle;
  if (node && node->isDirectory()) bundle = opened ? *opened : Bundle::open(url);
  if (!bundle) return std::nullopt;

  // This has to come first, since the steps below work on these entries. `addMainExecutable`, for
  // one, looks up the platform name and the executable's name in them.
  RegistrationData data{infoDictionaryOf(*node, *bundle)};
  addStoreMetadata(*node, installation, data.entries);
  addIconPaths(*node, *bundle, data.entries);
  correctTypeAndSignature(*node, data.entries);
  info.inoExec = addMainExecutable(*bundle, data.entries);
  // The only step here that uses the context, so a bundle that is no system library can be read
  // with a null one.
  if (info.options.has(RegistrationOption::SystemLibrary)) addLibraryItems(context, *bundle, data);
  // A plugin records its own path and is not searched for further plugins.
  if (info.action == RegistrationAction::Plugin)
    data.entries.set(dataKeys::kPluginPath, bundle->path());
  else
    addPlugins(*bundle, installation[itemKeys::kPlugins].entries(), data.entries);
  return data;
}

std::optional<RegistrationData> libraryData(const QDContext* context, const QDRegistrationInfo& info,
                                            const Value& identifier) {
  const std::optional<std::string> folder = _QDPathForBundleLibraryIdentifier(textOf(identifier));
  if (!folder) return std::nullopt;
  // There is no bundle to read here, so the identifier is the only entry unless the library is a
  // system library.
  RegistrationData data{{{kRBBundleIdentifierKey, identifier}}};
  if (info.options.has(RegistrationOption::SystemLibrary))
    _QDAddBundleLibraryInfo(context, URL::file(*folder, true), nullptr, data);
  data.nestedApplications.clear();  // A library only lists its applications.
  return data;
}

std::optional<Bytes> compactedUnlessEmpty(const Dictionary& entries) {
  if (entries.empty()) return std::nullopt;
  return _QDPlistCompact(entries).ok();
}

CompactedRecordPlists compactedRecordPlists(const Dictionary& data) {
  return {compactedUnlessEmpty(QDBundleRecordBuilder::commonInfoPlistEntriesOf(data))};
}

// Matches what `prepare` assumes, which is the Bundle action with no options. Data prepared that
// way has no library items, so a system library cannot use it.
bool isReadAsBundle(const QDRegistrationInfo& info) {
  return info.action == RegistrationAction::Bundle && !info.options.has(RegistrationOption::SystemLibrary);
}

}  // namespace

struct RegistrationDataAhead::Shelf {
  struct Prepared {
    // Kept so that `take` can tell whether the data was made with the same installation
    // dictionary.
    Dictionary installation;
    RegistrationData data;
    uint64_t inoExec = 0;
  };

  using PreparedByURL = std::unordered_map<std::string, Prepared>;
  static constexpr size_t kFreedTogether = 64;

  // What the registrations are done with. It was allocated on the reading threads, and freeing it on the registering
  // thread would take their arenas' locks, so it is freed on another thread, a few dozen at a time.
  struct Spent {
    // Whole map nodes, because extracting one from the map frees nothing. The key and the
    // installation dictionary stay allocated until the node is freed.
    std::vector<PreparedByURL::node_type> shelved;
    std::vector<RegistrationData> used;
  };

  PreparedByURL prepared;
  Spent spent = emptySpent();

  static Spent emptySpent() {
    Spent spent;
    // Room for a full batch up front means that adding to it under the lock does not reallocate.
    // The batch is checked after each addition, so neither vector grows past 64.
    spent.shelved.reserve(kFreedTogether);
    spent.used.reserve(kFreedTogether);
    return spent;
  }

  // What has gathered, once there is enough to free together.
  std::optional<Spent> takeSpentIfFull() {
    // Either vector can fill the batch: 64 shelved and 10 used leave together, while 63 of each
    // stay.
    if (std::max(spent.shelved.size(), spent.used.size()) < kFreedTogether) return std::nullopt;
    return std::exchange(spent, emptySpent());
  }

  static void freeElsewhere(std::optional<Spent> spent) {
    // The closure owns the batch, which is freed when the queue destroys the closure. The body has
    // nothing to do.
    if (spent) Queue::global().async([freed = *std::move(spent)] {});
  }
};

namespace {

// The shelf of the one that exists, if any.
struct Current {
  // Guards `shelf` and also the contents of the shelf that it points to.
  std::mutex mutex;
  RegistrationDataAhead::Shelf* shelf = nullptr;
};

Current& current() {
  // Never deleted, so the mutex stays usable for threads that still run while static objects are
  // destroyed.
  static auto& current = *new Current;
  return current;
}

}  // namespace

RegistrationDataAhead::RegistrationDataAhead() : _shelf(std::make_unique<Shelf>()) {
  const std::lock_guard lock(current().mutex);
  QD_ASSERT(!current().shelf, "Only one registration data ahead at a time.");
  current().shelf = _shelf.get();
}

RegistrationDataAhead::~RegistrationDataAhead() {
  {
    const std::lock_guard lock(current().mutex);
    // Once this is cleared under the lock, `take` and `dispose` can no longer reach the shelf, so
    // its spent data can be moved out below without the lock. Data that was prepared but not taken
    // is freed with `_shelf`, on this thread.
    current().shelf = nullptr;
  }
  Shelf::freeElsewhere(std::move(_shelf->spent));
}

void RegistrationDataAhead::prepare(const Bundle& bundle, const Dictionary& installation) {
  QDRegistrationInfo info(RegistrationAction::Bundle, QDBundleClass::Application, {}, {}, {});
  std::optional<RegistrationData> data = bundleData(nullptr, info, bundle.url(), installation, &bundle);
  if (!data) return;
  // Worked out here so that the registering thread does not have to do it.
  data->compacted = compactedRecordPlists(data->entries);
  data->activityTypes = QDBundleRecordBuilder::activityTypesOf(data->entries, installation);
  Shelf::Prepared prepared{installation, *std::move(data), info.inoExec};
  // Locked only for the insertion. The reading above is done without it, so several threads can
  // prepare bundles at once.
  const std::lock_guard lock(current().mutex);
  // A second preparation for the same URL replaces the first. `take` looks up the same URL string,
  // so the two must be spelled alike.
  _shelf->prepared.insert_or_assign(bundle.url().string(), std::move(prepared));
}

std::optional<RegistrationData> RegistrationDataAhead::take(QDRegistrationInfo& info, const URL& bundleURL,
                                                            const Dictionary& installation) {
  if (!isReadAsBundle(info)) return std::nullopt;
  std::optional<RegistrationData> data;
  // Declared outside the locked block, so that a full batch is handed over only after the mutex is
  // released.
  std::optional<Shelf::Spent> full;
  {
    const std::lock_guard lock(current().mutex);
    Shelf* shelf = current().shelf;
    if (!shelf) return std::nullopt;
    // Removes the entry whether or not it turns out to fit, so each preparation is offered once.
    Shelf::PreparedByURL::node_type taken = shelf->prepared.extract(bundleURL.string());
    if (!taken) return std::nullopt;
    Shelf::Prepared& prepared = taken.mapped();
    // With a different installation dictionary the data is not used: `info` stays as it was, the
    // result is empty and the caller reads the bundle from the disk.
    if (prepared.installation == installation) {
      info.inoExec = prepared.inoExec;
      data = std::move(prepared.data);
    }
    shelf->spent.shelved.push_back(std::move(taken));
    full = shelf->takeSpentIfFull();
  }
  Shelf::freeElsewhere(std::move(full));
  return data;
}

void RegistrationDataAhead::dispose(std::optional<RegistrationData>&& data) {
  if (!data) return;
  std::optional<Shelf::Spent> full;
  {
    const std::lock_guard lock(current().mutex);
    Shelf* shelf = current().shelf;
    // Nothing has been moved yet, so without a shelf the data stays with the caller and is freed
    // when the caller lets go of it.
    if (!shelf) return;
    shelf->spent.used.push_back(*std::move(data));
    full = shelf->takeSpentIfFull();
  }
  Shelf::freeElsewhere(std::move(full));
}

std::optional<RegistrationData> _QDCreateRegistrationData(const QDContext* context, QDRegistrationInfo& info,
                                                          const URL& bundleURL, const Dictionary* installation) {
  const Queue* accessQueue = _QDDatabaseGetAccessQueue();
  // A context may be used only on the access queue, if there is one. Without a context this can
  // run on any thread.
  QD_ASSERT(!context || !accessQueue || accessQueue->isCurrent(), "A context is in use off the access queue.");

  const Dictionary& item = installation ? *installation : Dictionary::none();
  // Without an installation dictionary there is nothing to compare prepared data with, so the
  // shelf is not asked.
  if (installation) {
    if (std::optional<RegistrationData> data = RegistrationDataAhead::take(info, bundleURL, *installation)) return data;
  }
  switch (info.action) {
    case RegistrationAction::Bundle:
    case RegistrationAction::Plugin: return bundleData(context, info, bundleURL, item);
    case RegistrationAction::LibraryItem: return libraryData(context, info, item[kRBBundleIdentifierKey]);
    default: return std::nullopt;
  }
}

}  // namespace quodra
