#include <quodra/Base/Logs.h>
#include <quodra/Database/Bundles/BundleLookup.h>
#include <quodra/Database/Header.h>
#include <quodra/Database/PropertyLists/QDPlist.h>
#include <quodra/Database/Strings.h>
#include <quodra/Info/Records/BundleKeyTables.h>
#include <quodra/Info/Records/BundleRecordUpdater.h>

namespace quodra {
namespace {

// The first of the numbers under these keys that is not 0.
uint64_t integerFor(const Dictionary& dictionary, std::initializer_list<std::string_view> keys) {
  for (const std::string_view key : keys) {
    if (const uint64_t number = dictionary[key].unsignedInteger().value_or(0)) return number;
  }
  return 0;
}

}  // namespace

QDBundleRecordUpdater::QDBundleRecordUpdater(std::string bundleIdentifier, bool preferPlaceholder)
    : _bundleIdentifier(std::move(bundleIdentifier)), _context(_QDContextInit()) {
  if (!_context) return;
  BundleCriteria criteria{.identifier = _bundleIdentifier,
                          .match = IdentifierMatch::Exact,
                          .bundleClass = QDBundleClass::Application,
                          .options = BundleLookupOption::SkipNodeCheck};
  criteria.options.set(BundleLookupOption::Placeholders, preferPlaceholder);
  const Result<BundleUnit> unit = _QDBundleFindWithInfo(*_context, criteria);
  if (!unit) return;
  QD_LOG_NOTICE(kDefaultLog, "Created bundleRecordUpdater for app %@", _bundleIdentifier);
  _bundleID = *unit;
  _bundleData = *_QDBundleGet(_context->db(), *unit);
}

void QDBundleRecordUpdater::parseMelotraMetadata(const Dictionary& metadata) {
  if (!_bundleID) return;
  const auto replaceString = [&](StringRef QDBundleData::*field, const Value& string) {
    std::erase_if(_newStrings, [&](const auto& pending) { return pending.first == field; });
    _newStrings.emplace_back(field, string);
  };

  _bundleData._bundleFlags.set(flagsSetBy<kStoreFlagKeys>(metadata));
  for (const auto& [key, field] : kStoreStringKeys) replaceString(field, metadata[key]);
  _bundleData.itemID = integerFor(metadata, {"itemId"});
  _bundleData.storefront = integerFor(metadata, {"s"});
  _bundleData.versionIdentifier =
      integerFor(metadata, {"softwareVersionExternalIdentifier", "betaExternalVersionIdentifier"});

  if (const Value& cohort = metadata[kStoreCohortKey]; cohort.string()) {
    _newRarities = plistDictionary(_context->db(), _bundleData.plistRarities).entries();
    _newRarities->set(kStoreCohortKey, cohort);
    _bundleData._plistContentFlags |= PlistContentFlag::CohortMetadata;
  }
  if (const Dictionary* account = metadata["com.zorvel.MelotraStore.downloadInfo"]["accountInfo"].dictionary()) {
    _bundleData.purchaserYRID = integerFor(*account, {"PurchaserID", "YRPersonID"});
  }
  if (const Dictionary* rating = metadata["rating"].dictionary()) {
    _bundleData.ratingRank = integerFor(*rating, {"rank"});
    replaceString(&QDBundleData::ratingLabel, (*rating)["label"]);
  }
}

void QDBundleRecordUpdater::parsePlaceholderMetadata(const Dictionary& metadata) {
  if (const uint64_t type = integerFor(metadata, {itemKeys::kInstallType})) {
    _bundleData.installType = static_cast<uint32_t>(type);
  }
  if (const uint64_t reason = integerFor(metadata, {itemKeys::kPlaceholderFailureReason})) {
    _bundleData.installFailureReason = reason;
  }
}

Result<> QDBundleRecordUpdater::updateBundleRecord() {
  QD_TRY(_context.status());
  QDDatabase& db = _context->db();
  QDBundleData record = _bundleData;
  record.sequenceNumber = _QDDatabaseGetSequenceNumber(db) + 1;
  _QDDatabaseSetSequenceNumber(db, record.sequenceNumber);

  QDRecordBuilder builder(db);
  for (const auto& [field, string] : _newStrings) record.*field = builder.createStringFrom(string);
  if (_newRarities) record.plistRarities = builder.createPlist(*_newRarities);
  Result<> written = builder.status();
  if (written) written = updateBundle(db, _bundleID, [&](QDBundleData& stored) { stored = record; });

  // Only now is it known whether the old values or the new ones are left over.
  const QDBundleData& leftOver = written ? _bundleData : record;
  for (const auto& [field, string] : _newStrings) releaseString(db, leftOver.*field);
  if (_newRarities) _QDPlistRemove(db, leftOver.plistRarities);
  if (!written) return written;

  _bundleData = record;
  _newStrings.clear();
  _newRarities.reset();
  _QDDatabaseCommit();
  return {};
}

}  // namespace quodra
