// The Bundle table. Readers and writers as in QDDatabase.h.
#pragma once

#include <quodra/Database/Bundles/BundleData.h>
#include <quodra/Database/Registrar.h>
#include <quodra/Platform/Notifications/DistributedNotifications.h>

namespace quodra {

inline const QDBundleData* _QDBundleGet(const QDDatabase& db, BundleUnit unit) {
  return TWStoreGetRecord<QDBundleData>(db.store(), db.schema().bundleTable, unit);
}
// To keep across a write.
inline std::optional<QDBundleData> copyBundle(const QDDatabase& db, BundleUnit unit) {
  return TWStoreCopyRecord<QDBundleData>(db.store(), db.schema().bundleTable, unit);
}
// As TWStoreEnumerateRecords.
inline void enumerateBundles(const QDDatabase& db, Visitor<BundleUnit, const QDBundleData&> visit) {
  TWStoreEnumerateRecords<QDBundleData>(db.store(), db.schema().bundleTable, visit);
}

// The unit takes over what the record owns. It is not yet bound to anything.
Result<BundleUnit> _QDBundleAdd(QDDatabase& db, const QDBundleData& record);
// Lets the bundle be found by its identifier, its companion's identifier, its file name and its name.
Result<> activateBundleBindings(QDDatabase& db, BundleUnit unit);

// The copy of the record that types are ranked by is forgotten.
void forgetRankedBundle(const QDDatabase& db, BundleUnit unit);

// Calls `change(QDBundleData&)` on a copy of the record and writes that back.
template <class Change>
Result<> updateBundle(QDDatabase& db, BundleUnit unit, Change&& change) {
  forgetRankedBundle(db, unit);
  return TWStoreUpdateRecord<QDBundleData>(db.store(), db.schema().bundleTable, unit, change);
}
Result<> _QDBundleSetFlags(QDDatabase& db, BundleUnit unit, BundleFlags flags);

// Whether a removal is committed, and the loss of the bundle's plug-ins announced.
enum class Notify : bool { No, Yes };
// Removes the record with its bindings and everything that it owns. A unit without a record is left alone.
void _QDBundleRemove(QDDatabase& db, BundleUnit unit, Notify notify);
// Frees the strings, arrays, property lists and aliases of a record that is in no unit, such as a half-built one.
void releaseBundleContents(QDDatabase& db, const QDBundleData& record);

// What to post about a bundle that has just been registered; nothing for a unit without a record.
std::optional<DistributedNotification> _QDBundleGetRegistrationNotification(const QDDatabase& db, BundleUnit unit,
                                                                            RegistrationOptions options,
                                                                            std::string_view name);

bool _QDBundleDataMayBeOnNetwork(const QDDatabase& db, const QDBundleData& record);
// Marked as such, or with a plug-in whose entitlements are not known yet.
bool _QDBundleDataIsIncomplete(const QDDatabase& db, const QDBundleData& record);

}  // namespace quodra
