#include <mutex>
#include <set>

#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Files/ResourceValues.h>
#include <quodra/Platform/Installer/InstalledItems.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <quodra/Platform/Queues/ReadAhead.h>
#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

constexpr std::string_view kApplicationRecord = "Item.plist";
constexpr std::string_view kPlugInRecordPrefix = "Item-";
constexpr std::string_view kRecordSuffix = ".plist";

struct ShippedGroup {
  std::string_view directory;
  std::string_view extension;
  std::string_view type;
};

// Frameworks declare the extension points that plug-ins need, so they come first.
constexpr ShippedGroup kShippedGroups[] = {
    {"/System/Library/Frameworks", "framework", itemTypes::kFramework},
    {"/System/Library/Tarrow", "app", itemTypes::kTarrow},
    {"/Applications", "app", itemTypes::kSystem},
};

bool isContainerName(std::string_view name) { return isSinglePathComponent(name) && !name.starts_with('.'); }

// A folder that does not exist is empty.
Result<std::vector<std::string>> namesIn(const std::string& directory) {
  auto names = listDirectory(directory);
  if (names.is(Errno::NoSuchFile)) return std::vector<std::string>();
  return names;
}

Failure unreadable(const std::string& path, Error cause) {
  return fail(makeError(PlatformError::FileReadUnknown)
                  .withDescription("The item at " + path + " cannot be read.")
                  .withUnderlying(std::move(cause)));
}

Result<Dictionary> readRecord(const std::string& path) {
  auto item = readDictionaryFile(path);
  if (!item) return unreadable(path, item.error());
  for (const std::string_view key : {kRBBundleIdentifierKey, itemKeys::kApplicationType, itemKeys::kPath}) {
    if (!(*item)[key].string()) return unreadable(path, makeError(PlatformError::PropertyListCorrupt));
  }
  return item;
}

// Only the device's owner can put a bundle among the shipped ones, so it has the entitlements that it asks for.
Result<Dictionary> describeShipped(const Bundle& bundle, std::string_view type, const Value& owner) {
  const std::optional<std::string> identifier = bundle.identifier();
  if (!identifier && type != itemTypes::kFramework)
    return unreadable(bundle.path(), makeError(PlatformError::PropertyListCorrupt));
  return Dictionary{
      {kRBBundleIdentifierKey, identifier},
      {itemKeys::kApplicationType, type},
      {itemKeys::kPath, bundle.path()},
      {itemKeys::kEntitlements, readDictionaryFile(appendingPathComponent(bundle.path(), kEntitlementsFile)).ok()},
      {itemKeys::kPluginOwner, owner},
  };
}

// What registering an application asks first of its bundle's file and of the file's volume, beyond what one look at
// each tells. For a visitor that registers, it is learnt while the bundle is read, so that the registering thread finds
// it in the URL's cache: what could not be learnt is not remembered, and is asked for again there.
constexpr std::string_view kBundleValuesLearntAhead[] = {HYURLIsVolumeKey, HYURLCanonicalPathKey, HYURLVolumeURLKey,
                                                         HYURLHasHiddenExtensionKey, _kRBURLKestromInfoKey};

void learnAheadOfRegistration(const URL& bundle) {
  for (const std::string_view key : kBundleValuesLearntAhead) resourceValue(bundle, key).ignore();
  if (const auto volume = cachedResourceValue(bundle, HYURLVolumeURLKey); volume && volume->url())
    resourceValue(*volume->url(), HYURLVolumeIsLocalKey).ignore();
}

// One visit of the enumeration: an item, and the bundle that it describes, which is kept open while it is visited.
struct Visit {
  std::optional<Bundle> bundle;
  Result<Dictionary> item;
};

// The visits that a name in a directory of shipped bundles gives: none unless it names a bundle, else the bundle and
// then, unless it is a plug-in, each of its plug-ins and a failure to list them.
// `prepare` is null for a visitor that does not register.
std::vector<Visit> readShipped(const std::string& directory, const std::string& name, std::string_view type,
                               const Value& owner, const ApplicationPreparer* prepare) {
  std::optional<Bundle> bundle = Bundle::open(URL::file(appendingPathComponent(directory, name), true));
  if (!bundle) return {};
  std::vector<Visit> visits;
  visits.push_back({bundle, describeShipped(*bundle, type, owner)});
  const bool isApplication = type == itemTypes::kSystem || type == itemTypes::kTarrow;
  if (isApplication && prepare) {
    learnAheadOfRegistration(bundle->url());
    if (visits.back().item) (*prepare)(*bundle, *visits.back().item);
  }
  if (type == itemTypes::kPlugin) return visits;

  const std::string plugIns = appendingPathComponent(bundle->path(), kPlugInsFolder);
  const Result<std::vector<std::string>> names = namesIn(plugIns);
  if (!names) {
    visits.push_back({std::nullopt, unreadable(plugIns, names.error())});
    return visits;
  }
  for (const std::string& plugIn : *names) {
    if (!equalIgnoringASCIICase(pathExtension(plugIn), kPlugInExtension)) continue;
    for (Visit& visit : readShipped(plugIns, plugIn, itemTypes::kPlugin, bundle->identifier(), prepare))
      visits.push_back(std::move(visit));
  }
  return visits;
}

// Reading a bundle takes longer than listing a directory, and registering it about as long as reading it, so the
// bundles are read on other threads far enough ahead of their visits that the visitor seldom waits or wakes a reader.
constexpr size_t kBundlesReadAhead = 32;

// What a bundle has read takes a while to free, so a visitor that registers leaves that to another thread, a few dozen
// at a time.
constexpr size_t kVisitsFreedTogether = 64;

void freeElsewhere(std::vector<std::vector<Visit>>& visits) {
  if (visits.empty()) return;
  Queue::global().async([freed = std::move(visits)] {});
  visits.clear();
}

Result<> enumerateShipped(const std::string& directory, std::string_view extension, std::string_view type,
                          ItemVisitor visit, const ApplicationPreparer* prepare) {
  std::vector<std::vector<Visit>> visited;
  std::vector<std::string> names = QD_TRY(namesIn(directory));
  std::erase_if(names,
                [&](const std::string& name) { return !equalIgnoringASCIICase(pathExtension(name), extension); });
  readAhead(
      names.size(), kBundlesReadAhead, [&](size_t i) { return readShipped(directory, names[i], type, {}, prepare); },
      [&](size_t, std::vector<Visit>& visits) {
        for (const Visit& each : visits) {
          if (!each.bundle) {
            visit(each.item);
          } else {
            const Bundle::KeptOpen kept(*each.bundle);  // The visitor may register it, which opens it again.
            visit(each.item);
          }
        }
        if (!prepare) return;
        visited.push_back(std::move(visits));
        if (visited.size() == kVisitsFreedTogether) freeElsewhere(visited);
      });
  freeElsewhere(visited);
  return {};
}

// Which directory the path names just now; nothing when none.
std::optional<std::pair<dev_t, ino_t>> directoryAt(const std::string& path) {
  const Result<FileStatus> status = fileStatus(path, Links::NoFollow);
  if (!status) return std::nullopt;
  return std::pair(status->st_dev, status->st_ino);
}

// An uninstall or an upgrade may move the container away while it is read, and a record is then missing. What has gone
// was uninstalled meanwhile; what was replaced is read again, as it now is.
Result<> enumerateContainer(const std::string& container, ItemVisitor visit) {
  constexpr int kAttempts = 3;
  for (int attempt = 1;; ++attempt) {
    const auto before = directoryAt(container);
    if (!before) return {};
    std::vector<Result<Dictionary>> items;
    const Result<> listed =
        enumerateItemRecords(container, [&](const Result<Dictionary>& item) { items.push_back(item); });
    const auto after = directoryAt(container);
    if (!after) return {};
    if (after == before || attempt == kAttempts) {
      QD_TRY(listed);
      for (const Result<Dictionary>& item : items) visit(item);
      return {};
    }
  }
}

Result<> enumerateShippedGroups(ItemVisitor visit, const ApplicationPreparer* prepare) {
  for (const ShippedGroup& group : kShippedGroups)
    QD_TRY(enumerateShipped(devicePath(group.directory), group.extension, group.type, visit, prepare));
  return {};
}

Result<> enumerateAll(ItemVisitor visit, const ApplicationPreparer* prepare) {
  QD_TRY(enumerateShippedGroups(visit, prepare));

  const std::string containers = devicePath(kBundleContainersDirectory);
  for (const std::string& name : QD_TRY(namesIn(containers))) {
    if (!isContainerName(name)) continue;
    const std::string container = appendingPathComponent(containers, name);
    if (const Result<> listed = enumerateContainer(container, visit); !listed)
      visit(unreadable(container, listed.error()));
  }
  return {};
}

std::vector<int64_t> changeTimesOfShippedGroups() {
  std::vector<int64_t> times;
  for (const ShippedGroup& group : kShippedGroups) {
    const timespec time = fileStatus(devicePath(group.directory), Links::Follow).value_or(FileStatus{}).st_ctim;
    times.insert(times.end(), {time.tv_sec, time.tv_nsec});
  }
  return times;
}

}  // namespace

Result<std::string> bundleContainerPath(std::string_view identifier) {
  if (!isContainerName(identifier)) return fail(Errno::InvalidArgument);
  return appendingPathComponent(devicePath(kBundleContainersDirectory), identifier);
}

Result<std::string> itemRecordName(const Dictionary& item) {
  const std::string* identifier = item[kRBBundleIdentifierKey].string();
  if (!identifier || !isContainerName(*identifier)) return fail(Errno::InvalidArgument);
  if (item[itemKeys::kApplicationType] != itemTypes::kPlugin) return std::string(kApplicationRecord);
  return std::string(kPlugInRecordPrefix).append(*identifier).append(kRecordSuffix);
}

Result<> writeItemRecord(const std::string& container, const Dictionary& item) {
  const std::string name = QD_TRY(itemRecordName(item));
  return writePropertyListFile(appendingPathComponent(container, name), item, PropertyListFormat::Binary);
}

Result<Dictionary> readApplicationRecord(const std::string& container) {
  Dictionary item = QD_TRY(readRecord(appendingPathComponent(container, kApplicationRecord)));
  const std::string parallelRecord = format("%@/%@/%@", container, kPlaceholderFolder, kApplicationRecord);
  if (const Result<Dictionary> placeholder = readDictionaryFile(parallelRecord)) {
    item.set(itemKeys::kParallelPlaceholderPath, (*placeholder)[itemKeys::kPath]);
    item.set(itemKeys::kParallelPlaceholder, *placeholder);
  }
  return item;
}

Result<> enumerateItemRecords(const std::string& container, ItemVisitor visit) {
  const std::vector<std::string> names = QD_TRY(listDirectory(container));
  visit(readApplicationRecord(container));
  for (const std::string& name : names) {
    if (name.starts_with(kPlugInRecordPrefix) && name.ends_with(kRecordSuffix))
      visit(readRecord(appendingPathComponent(container, name)));
  }
  return {};
}

Result<> enumerateShippedItems(ItemVisitor visit) { return enumerateShippedGroups(visit, nullptr); }

// Every installation asks, so the bundles are read again only when one has come or gone.
Result<bool> isShippedIdentifier(std::string_view identifier) {
  struct Known {
    std::mutex mutex;
    std::vector<int64_t> changeTimes;
    std::set<std::string> identifiers;
  };
  static auto& known = *new Known;

  const std::lock_guard lock(known.mutex);
  if (std::vector<int64_t> times = changeTimesOfShippedGroups(); times != known.changeTimes) {
    known.changeTimes.clear();
    known.identifiers.clear();
    QD_TRY(enumerateShippedItems([&](const Result<Dictionary>& item) {
      const std::string* shipped = item ? (*item)[kRBBundleIdentifierKey].string() : nullptr;
      if (shipped) known.identifiers.insert(asciiLowercased(*shipped));
    }));
    known.changeTimes = std::move(times);
  }
  return known.identifiers.contains(asciiLowercased(identifier));
}

Result<> enumerateInstalledItems(ItemVisitor visit) { return enumerateAll(visit, nullptr); }

Result<> enumerateInstalledItemsToRegister(ItemVisitor visit, ApplicationPreparer prepare) {
  return enumerateAll(visit, &prepare);
}

}  // namespace quodra
