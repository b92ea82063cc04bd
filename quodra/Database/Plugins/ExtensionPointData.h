// The ExtensionPoint table: the named places where plug-ins attach. Readers and writers as in QDDatabase.h.
#pragma once

#include <quodra/Database/Bundles/BundleData.h>
#include <quodra/Database/QDDatabase.h>

namespace quodra {

#pragma pack(push, 4)
// A record owns its strings and its property list.
struct QDExtensionPointData {
  int32_t registrationTime = 0;
  StringRef identifier;
  QDVersionNumber version = kQDVersionNumberNull;
  StringRef name;
  PlistUnit sdkDictionary;  // Merged into the information property list of each of the point's plug-ins.
};
#pragma pack(pop)

static_assert(sizeof(QDExtensionPointData) == 24);
static_assert(offsetof(QDExtensionPointData, version) == 8 && offsetof(QDExtensionPointData, sdkDictionary) == 20);

inline const QDExtensionPointData* _QDGetExtensionPointData(const QDDatabase& db, ExtensionPointUnit unit) {
  return TWStoreGetRecord<QDExtensionPointData>(db.store(), db.schema().extensionPointTable, unit);
}
// As TWStoreEnumerateRecords.
inline void enumerateExtensionPoints(const QDDatabase& db,
                                     Visitor<ExtensionPointUnit, const QDExtensionPointData&> visit) {
  TWStoreEnumerateRecords<QDExtensionPointData>(db.store(), db.schema().extensionPointTable, visit);
}
inline Date _QDExtensionPointGetRegistrationTime(const QDExtensionPointData& point) {
  return dateOfStoredTime(point.registrationTime);
}

// Stamps the record with the time, stores it, binds it and commits. After a failure the caller still owns its contents.
Result<ExtensionPointUnit> _QDExtensionPointAdd(QDDatabase& db, QDExtensionPointData record);
// Frees what a record that is in no unit owns.
void releaseExtensionPointContents(QDDatabase& db, const QDExtensionPointData& record);
// Commits too. Accepts a unit without a record.
void _QDExtensionPointRemove(QDDatabase& db, ExtensionPointUnit unit);

// The point of exactly this identifier that has the highest version, or NoRecord.
// A point that is not bound is looked for among all of them, and that is logged as an error, unless the caller
// expects that it may not be there, as registering a new point does.
enum class MissingPoint : bool { Logged, Expected };
Result<ExtensionPointUnit> _QDExtensionPointFindWithIdentifier(const QDDatabase& db, std::string_view identifier,
                                                               MissingPoint missing = MissingPoint::Logged);
Result<ExtensionPointUnit> _QDExtensionPointFindWithStringID(const QDDatabase& db, StringRef identifier,
                                                             MissingPoint missing = MissingPoint::Logged);

// A dictionary, or absent. The second opens a context of its own, and any thread may call it.
Value _QDExtensionPointCopySDKDictionary(const QDDatabase& db, ExtensionPointUnit unit);
Value _QDExtensionPointFindAndCopySDKDictionary(std::string_view identifier);

}  // namespace quodra
