/*
 * Hands out and clears identifiers on one serial queue, working on a table that is read from its
 * file at first use and then kept in memory. Work that needs the table gets it from
 * allIdentifiersNotDispatched(), and leaves everything as it was when that gives null. Changes are
 * made in memory and save() schedules the write, so a burst of them can share one. No lock
 * protects the table: the private methods rely on running on the queue.
 */
#include <unistd.h>

#include <quodra/Base/Logs.h>
#include <quodra/Base/ServerAssertion.h>
#include <quodra/Platform/Device/UnlockState.h>
#include <quodra/Platform/Messages/Transaction.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <quodra/Platform/Text/Unicode.h>
#include <quodra/Platform/Values/Path.h>
#include <quodra/Server/Identifiers/DeviceIdentifierCache.h>
#include <quodra/Workspace/Restrictions/QDApplicationRestrictionsManager.h>

namespace quodra {
namespace {

constexpr Seconds kSaveDelay{3.0};

Result<std::string> identifiersFilePath() {
  if (const std::optional<URL> file = _QDDefaults::sharedInstance().identifiersFileURL()) return file->path();
  QD_LOG_NOTICE(kDefaultLog, "Failed to get identifiers file URL.");
  return fail(Errno::InvalidArgument);
}

struct StoredTable {
  IdentifierTable table;
  bool lacksParts;  // The file is to be written again with what the table has gained.
};

// Nothing for a file that is missing or does not parse. One that cannot be read is an error, since it may hold
// identifiers that have been handed out.
Result<std::optional<StoredTable>> readTable(const std::string& path) {
  const Result<Bytes> contents = readFile(path);
  if (contents.is(Errno::NoSuchFile)) return std::nullopt;
  if (!contents) return fail(contents.error());
  // Contents that do not parse become an empty value, so they end in the notice below, as does a
  // property list whose root is not a dictionary.
  const Value stored = readPropertyList(*contents).value_or(Value());
  if (const Dictionary* table = stored.dictionary())
    return StoredTable{IdentifierTable::fromPropertyList(*table), IdentifierTable::lacksParts(*table)};
  QD_LOG_NOTICE(kDefaultLog, "Invalid data found at %@", path);
  return std::nullopt;
}

Result<> writeTable(const IdentifierTable& table) {
  const std::string path = QD_TRY(identifiersFilePath());
  QD_LOG_NOTICE(kDefaultLog, "Writing identifiers file to %@.", path);
  const Result<Bytes> contents = writePropertyList(table.propertyList(), PropertyListFormat::Binary);
  if (!contents) {
    QD_LOG_NOTICE(kDefaultLog, "Failed to create plist data for identifiers: %@", contents.error());
    return contents.status();
  }
  // The directory may not exist before the first write. If it cannot be made, the write is skipped
  // and this error is the one logged and returned.
  Result<> written = makeDirectories(std::string(deletingLastPathComponent(path)));
  if (written) written = writeFileAtomically(path, *contents, kPrivateFileMode);
  if (!written) QD_LOG_NOTICE(kDefaultLog, "Failed to write plist data for identifiers: %@", written.error());
  return written;
}

void complainOfUnknownType(DeviceIdentifierType type) {
  QD_LOG_NOTICE(kDefaultLog, "Failed to figure out string representation of identifier type %i", type);
}

}  // namespace

_QDDeviceIdentifierCache& _QDDeviceIdentifierCache::sharedCache() {
  _QDAssertRunningInServer();
  // Allocated once and not destroyed, so blocks on the queue that hold `this` stay valid until the
  // process ends.
  static auto& cache = *new _QDDeviceIdentifierCache;
  return cache;
}

// ---- The file

IdentifierTable* _QDDeviceIdentifierCache::allIdentifiersNotDispatched() {
  if (_identifiers) return &*_identifiers;
  // This refusal is not remembered: the next request asks again, and loads the table once the
  // device has been unlocked.
  if (!deviceUnlockedSinceBoot()) {
    QD_LOG_NOTICE(kDefaultLog, "Identifiers file unavailable (not yet unlocked)");
    return nullptr;
  }
  // A failed load leaves _identifiers empty, so the next request reads the file again.
  if (const Result<> loaded = load(); !loaded) {
    QD_LOG_ERROR(kDefaultLog, "Failed to get identifiers. %@", loaded.error());
    return nullptr;
  }
  return &*_identifiers;
}

Result<> _QDDeviceIdentifierCache::load() {
  // Tries the current file, then the old one, and only then starts an empty table. A read error at
  // either file ends the search, because an empty table would soon be saved over identifiers that
  // applications already have.
  const std::string path = QD_TRY(identifiersFilePath());
  if (std::optional<StoredTable> stored = QD_TRY(readTable(path))) {
    _identifiers = std::move(stored->table);
    if (stored->lacksParts) save();
  } else {
    QD_TRY(loadFromOldLocation());
  }
  if (!_identifiers) {
    QD_LOG_NOTICE(kDefaultLog, "Creating identifiers table for the first time.");
    _identifiers = IdentifierTable();
    save();
  }
  return {};
}

Result<> _QDDeviceIdentifierCache::loadFromOldLocation() {
  const std::string path = devicePath(kOldIdentifiersFilePath);
  if (!fileExists(path)) return {};
  QD_LOG_NOTICE(kDefaultLog, "Identifiers file does not exist, attempting to read file from old location in %@", path);
  if (std::optional<StoredTable> stored = QD_TRY(readTable(path))) {
    _identifiers = std::move(stored->table);
    // The old file is only marked here. save() removes it once the new file is written, so if the
    // daemon stops in between, the old one is still there to be read at the next start.
    _replacesOldFile = true;
    save();
  }
  return {};
}

void _QDDeviceIdentifierCache::save() {
  // The block runs later on the queue and writes the table as it is by then, including changes
  // made after this call. It dereferences _identifiers, so the table must be set before save() is
  // called. The flag is cleared only after a successful write; after a failed one it stays set,
  // and the next write that succeeds removes the old file.
  _QDDispatchCoalescedAfterDelay(_saveFlag, _queue, kSaveDelay, [this] {
    if (writeTable(*_identifiers) && std::exchange(_replacesOldFile, false))
      removeFile(devicePath(kOldIdentifiersFilePath)).ignore();
  });
}

// ---- Getting

void _QDDeviceIdentifierCache::getIdentifierOfType(DeviceIdentifierType type, VendorApplication application, uid_t user,
                                                   Completion completion) {
  _queue.async([this, type, application = std::move(application), user, completion = std::move(completion)] {
    // The completion runs on the queue as well, so a slow one holds up the requests behind it.
    // Without a completion the identifier is still made and saved.
    Result<std::optional<UUID>> answer = identifier(type, application, user);
    if (completion) completion(std::move(answer));
  });
}

Result<std::optional<UUID>> _QDDeviceIdentifierCache::identifier(DeviceIdentifierType type,
                                                                 const VendorApplication& application, uid_t user) {
  switch (type) {
    case DeviceIdentifierType::Vendor: return vendorIdentifier(application, user);
    case DeviceIdentifierType::Advertising: return advertisingIdentifier();
  }
  // Reached by a value outside the enumeration, which gets no identifier but is not an error.
  complainOfUnknownType(type);
  return std::nullopt;
}

Result<> _QDDeviceIdentifierCache::admitNewApplication(const IdentifierTable& table, uid_t user) {
  const bool isOtherUser = user != ::geteuid() && user != 0;
  // The table's applications are counted afresh on each call, so an uninstallation makes room
  // under the common bound. A user's own count only grows: after 32 admissions the 33rd new
  // application is refused, even if some of the earlier ones have been removed.
  size_t applications = 0;
  for (const auto& [name, vendor] : table.vendors) applications += vendor.applications.size();
  if (applications < kMaxIdentifiedApplications &&
      (!isOtherUser || _addedByOtherUsers[user] < kApplicationsPerOtherUser)) {
    if (isOtherUser) ++_addedByOtherUsers[user];
    return {};
  }
  QD_LOG_NOTICE(kDefaultLog, "Identifiers table is full for user %i (%@ applications)", user, applications);
  return fail(Errno::QuotaExceeded);
}

Result<std::optional<UUID>> _QDDeviceIdentifierCache::vendorIdentifier(const VendorApplication& application,
                                                                       uid_t user) {
  // One name that a property list cannot hold would keep the whole table from ever being written again.
  if (!isValidUTF8(application.vendorName) || !isValidUTF8(application.bundleIdentifier)) return std::nullopt;
  IdentifierTable* table = allIdentifiersNotDispatched();
  if (!table) return std::nullopt;
  // Only an application that the table does not name needs admission, so those already known keep
  // getting their answer when the table is full.
  const auto known = table->vendors.find(application.vendorName);
  if (known == table->vendors.end() || !known->second.applications.contains(application.bundleIdentifier))
    QD_TRY(admitNewApplication(*table, user));
  // The subscript adds a vendor that is missing, so it has to come after the admission: a refusal
  // must leave no empty vendor behind.
  IdentifierTable::Vendor& vendor = table->vendors[application.vendorName];
  const bool isNewApplication = vendor.applications.add(application.bundleIdentifier);
  // Saving before the identifier is made does no harm, since the delayed write runs on this same
  // queue, after this method has returned.
  if (isNewApplication || !vendor.identifier) save();
  if (!vendor.identifier) vendor.identifier = UUID::random().string();
  return UUID::parse(*vendor.identifier);
}

std::optional<UUID> _QDDeviceIdentifierCache::advertisingIdentifier() {
  // This comes before the table is touched, so no identifier is made while tracking is off, and
  // one made earlier stays stored for when tracking is allowed again.
  if (!QDApplicationRestrictionsManager::sharedInstance().isAdTrackingEnabled() || !deviceUnlockedSinceBoot())
    return UUID();
  IdentifierTable* table = allIdentifiersNotDispatched();
  if (!table) return std::nullopt;
  if (!table->advertiserIdentifier) {
    table->advertiserIdentifier = UUID::random();
    save();
  }
  return table->advertiserIdentifier;
}

// ---- Clearing

void _QDDeviceIdentifierCache::clearIdentifiersForUninstallation(VendorApplication application) {
  // The block owns the transaction, which therefore lasts until the work has run.
  _queue.async([this, application = std::move(application), transaction = Transaction()] {
    IdentifierTable* table = allIdentifiersNotDispatched();
    if (!table) return;
    const auto vendor = table->vendors.find(application.vendorName);
    if (vendor == table->vendors.end()) return;
    vendor->second.applications.remove(application.bundleIdentifier);
    // With two applications, removing one keeps the vendor's identifier; removing the second drops
    // the vendor, and a later installation gets a new one.
    if (vendor->second.applications.empty()) table->vendors.erase(vendor);
    save();
  });
}

void _QDDeviceIdentifierCache::clearAllIdentifiersOfType(DeviceIdentifierType type) {
  _queue.async([this, type, transaction = Transaction()] {
    IdentifierTable* table = allIdentifiersNotDispatched();
    if (!table) return;
    switch (type) {
      case DeviceIdentifierType::Vendor:
        // The exchange empties the vendors and tells whether there were any, which spares a write
        // when nothing changed.
        if (!std::exchange(table->vendors, {}).empty()) save();
        return;
      case DeviceIdentifierType::Advertising: table->advertiserIdentifier.reset(); return save();
    }
    complainOfUnknownType(type);
  });
}

}  // namespace quodra
