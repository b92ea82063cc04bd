#include <quodra/Base/DictionaryValues.h>
#include <quodra/Base/FSNode/FSNodeFunctions.h>
#include <quodra/Base/Logs.h>
#include <quodra/Database/Bundles/BundleLookup.h>
#include <quodra/Database/Header.h>
#include <quodra/Database/Session/Session.h>
#include <quodra/Info/Plugins/PluginRegistration.h>
#include <quodra/Info/Records/BundleRecordBuilder.h>
#include <quodra/Info/RegistrationKeys.h>
#include <quodra/Info/ServerRegistration.h>
#include <quodra/Info/StepLog.h>
#include <quodra/Platform/Installer/ItemKeys.h>
#include <quodra/Platform/Text/ASCII.h>

namespace quodra {
namespace {

constexpr int kMostRetries = 60;

// What the installer says is arriving.
struct Arrival {
  explicit Arrival(const Dictionary& installation)
      : isSystemPlaceholder(
            equalIgnoringASCIICase(textOf(installation[itemKeys::kApplicationType]), itemTypes::kSystemAppPlaceholder)),
        isPlaceholder(_QDGetBooleanFromDict(installation, itemKeys::kIsPlaceholder)),
        isDowngrade(_QDGetBooleanFromDict(installation, itemKeys::kIsDowngrade)) {}

  bool isSystemPlaceholder;
  bool isPlaceholder;
  bool isDowngrade;  // The placeholder takes the application's place, rather than announcing its update.
};

BundleUnit recordAtSamePlace(const QDDatabase& db, const QDRegistrationInfo& info, ByteView bookmark) {
  if (const BundleUnit unit(info.bundleUnit); _QDBundleGet(db, unit)) return unit;
  return _QDBundleFindWithContainerAndAlias(db, info.containerUnit, bookmark);
}

bool wouldSpoil(const QDBundleData* existing, const Arrival& arrival, const Dictionary& data) {
  return existing && !existing->_bundleFlags.has(BundleFlag::Incomplete) && !arrival.isPlaceholder &&
         (_QDGetBooleanFromDict(data, dataKeys::kInfoPlistIsMissing) ||
          _QDGetBooleanFromDict(data, dataKeys::kNoExecutableInfo));
}

// Clears the way for a new record, and hands the builder what that inherits from those that it replaces.
class Succession {
 public:
  Succession(QDContext& context, QDBundleRecordBuilder& builder, Arrival arrival, std::string_view identifier)
      : _context(context), _db(context.db()), _builder(builder), _arrival(arrival), _identifier(identifier) {}

  Result<> makeWay(BundleUnit atSamePlace) {
    if (const QDBundleData* record = _QDBundleGet(_db, atSamePlace)) {
      // An incomplete record stays for now, since it may be the placeholder or the application that is sought next.
      if (_QDBundleDataIsIncomplete(_db, *record))
        _builder.setRetries(std::min(record->retries + 1, kMostRetries));
      else
        succeed(atSamePlace, Notify::No);
    }

    const BundleUnit placeholder = find(QDBundleClass::Application, BundleLookupOption::Placeholders);
    BundleUnit installed = find(QDBundleClass::Application);
    if (!installed) installed = find(QDBundleClass::VPNPlugin);
    if (!placeholder && !installed) QD_LOG_NOTICE(kInstallationLog, "No bundles to remove for %@", _identifier);

    if (placeholder) succeedPlaceholder(placeholder);
    if (installed && _arrival.isPlaceholder && !_arrival.isDowngrade) {
      QD_TRY(standBeside(installed));
      if (installed == atSamePlace) return {};
    } else if (installed) {
      succeed(installed, _arrival.isDowngrade ? Notify::Yes : Notify::No);
      QD_LOG_NOTICE(kInstallationLog, "Removed existing registered bundle for %@", _identifier);
    }
    _QDBundleRemove(_db, atSamePlace, Notify::No);
    return {};
  }

 private:
  // A system placeholder replaces nothing by identifier.
  BundleUnit find(QDBundleClass bundleClass, BundleLookupOptions options = {}) const {
    if (_arrival.isSystemPlaceholder) return {};
    const BundleCriteria criteria{.identifier = _identifier,
                                  .match = IdentifierMatch::Exact,
                                  .bundleClass = bundleClass,
                                  .options = options | BundleLookupOption::SkipNodeCheck};
    return _QDBundleFindWithInfo(_context, criteria).value_or(BundleUnit());
  }

  void succeed(BundleUnit unit, Notify notify) {
    _builder.setInstallationType(_QDBundleGet(_db, unit)->installType);
    _QDBundleRemove(_db, unit, notify);
  }

  void succeedPlaceholder(BundleUnit unit) {
    if (_QDBundleGet(_db, unit)->_bundleFlags.has(BundleFlag::AppUpdate)) _builder.addBundleFlag(BundleFlag::AppUpdate);
    succeed(unit, Notify::No);
    QD_LOG_NOTICE(kInstallationLog, "Removed existing registered placeholder for %@", _identifier);
  }

  Result<> standBeside(BundleUnit installed) {
    _builder.addBundleFlag(BundleFlag::AppUpdate);
    return updateBundle(_db, installed,
                        [](QDBundleData& record) { record._bundleFlags.set(BundleFlag::HasParallelPlaceholder); });
  }

  QDContext& _context;
  QDDatabase& _db;
  QDBundleRecordBuilder& _builder;
  const Arrival _arrival;
  const std::string_view _identifier;
};

// The sequence number never falls behind the unit identifiers.
Result<> advanceSequenceNumber(QDDatabase& db, BundleUnit unit, uint64_t number) {
  if (number < unit.value) {
    number = unit.value;
    QD_TRY(updateBundle(db, unit, [&](QDBundleData& record) { record.sequenceNumber = number; }));
  }
  _QDDatabaseSetSequenceNumber(db, number);
  return {};
}

}  // namespace

Result<RegistrationOutcome> _QDServerItemInfoRegistration(QDContext& context, const QDRegistrationInfo& info,
                                                          ByteView bookmark,
                                                          const std::optional<RegistrationData>& data,
                                                          const Dictionary* installation) {
  const bool isBundle = info.action == RegistrationAction::Bundle || info.action == RegistrationAction::LibraryItem;
  if (!isBundle && info.action != RegistrationAction::Plugin) return fail(Status::BadParameter);
  if (!data) return fail(Status::BadRecord);
  if (isBundle) return _QDServerBundleRegistration(context, info, bookmark, *data, installation);
  QD_TRY(_QDServerPluginRegistration(context, info, bookmark, data->entries, installation));
  return RegistrationOutcome();
}

Result<RegistrationOutcome> _QDServerBundleRegistration(QDContext& context, const QDRegistrationInfo& info,
                                                        ByteView bookmark, const RegistrationData& data,
                                                        const Dictionary* installation) {
  if (!FSNodeBookmarkDataCopyName(bookmark)) return fail(Status::BadRecord);
  QDDatabase& db = context.db();
  const Arrival arrival(installation ? *installation : Dictionary::none());
  const BundleUnit existing = recordAtSamePlace(db, info, bookmark);
  if (wouldSpoil(_QDBundleGet(db, existing), arrival, data.entries)) {
    QD_LOG_NOTICE(kInstallationLog, "skipping registration of an incomplete bundle");
    return RegistrationOutcome{existing, data.nestedApplications};
  }

  // Everything that can be refused is refused before a record is removed.
  QD_TRY(_TWStoreValidateUnit(db.store(), db.schema().containerTable, info.containerUnit));
  QDBundleRecordBuilder builder(info, bookmark);
  if (data.compacted) builder.useCompactedPlists(*data.compacted);
  if (data.activityTypes) builder.useActivityTypes(*data.activityTypes);
  if (!builder.parseInfoPlist(data.entries)) return fail(Status::BadRecord);

  const std::string_view identifier = textOf(data.entries[kRBBundleIdentifierKey]);
  _QDLogStepStart(LogStep::BuildRecord, identifier, "Building bundle record for app");
  QD_LOG_NOTICE(kInstallationLog, "Parsed Info.plist for %@", identifier);
  const bool hasInstallerData = builder.parseInstallationInfo(installation);
  QD_LOG_NOTICE(kInstallationLog, "Parsed Stowline data for %@", identifier);
  builder.parseActivityTypesFromDictionary(data.entries);
  builder.parseHYExtensionSDKDefinitionsFromDictionary(data.entries);
  _QDLogStepFinished(LogStep::BuildRecord, hasInstallerData, identifier, "Built bundle record for app");

  QD_TRY(Succession(context, builder, arrival, identifier).makeWay(existing));
  const uint64_t sequenceNumber = _QDDatabaseGetSequenceNumber(db) + 1;
  builder.setSequenceNumber(sequenceNumber);
  const BundleUnit unit = QD_TRY(builder.registerBundleRecord(db));
  if (!hasInstallerData) return fail(Status::BadParameter);

  QD_TRY(advanceSequenceNumber(db, unit, sequenceNumber));
  // Seeding ends with a save, which writes a collected copy and maps that, so it lets more garbage pile up before.
  _TWStoreGarbageCollect(db.store(), isSeedingInProgress() ? TWStoreCollect::Filling : TWStoreCollect::Amortized);
  return RegistrationOutcome{unit, data.nestedApplications, builder.registerChildItemsTrusted()};
}

}  // namespace quodra
