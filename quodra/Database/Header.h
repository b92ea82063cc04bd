// The database's header: what it was seeded for, its sequence number, and what has changed since the last save.
// Readers and writers as in QDDatabase.h. A header that cannot be read counts as all zeros.
#pragma once

#include <quodra/Base/Text/VersionNumber.h>
#include <quodra/Database/QDDatabase.h>
#include <quodra/Platform/Core/Flags.h>
#include <quodra/Platform/Values/Date.h>
#include <quodra/Platform/Values/UUID.h>

namespace quodra {

enum class QDDBFlag : uint32_t {
  PrefsAreLoaded = 0x1,
  SeedingIncomplete = 0x2,
  // A save announces these four and clears them.
  ApplicationsChanged = 0x1000000,
  DocumentTypesChanged = 0x2000000,
  URLTypesChanged = 0x4000000,
  TypeDeclarationsChanged = 0x8000000,
};
QD_FLAGS(QDDBFlag);

#pragma pack(push, 4)
struct QDDBHeader {
  // The header of a new database.
  void reset();

  // Both are empty when the device does not say.
  static std::string GetCurrentBuildVersion();
  static std::string GetCurrentModelCode();

  // What does not fit is cut off.
  void setBuildVersion(std::string_view build);
  void setModelCode(std::string_view codes);
  std::string_view getBuildVersion() const;
  std::string_view getModelCode() const;

  uint32_t schemaVersion = 0;
  uint32_t headerSize = 0;
  QDVersionNumber seededSystemVersion = kQDVersionNumberNull;
  Flags<QDDBFlag> flags;
  uint32_t reserved = 0;
  std::array<char, 16> seededBuildVersion{};
  std::array<char, 64> seededModelCodes{};
  uint64_t sequenceNumber = 0;
  UUID cacheGUID;
  int64_t creationTime = 0;  // Seconds since 1970.
};
#pragma pack(pop)

static_assert(sizeof(QDDBHeader) == 136);
static_assert(offsetof(QDDBHeader, flags) == 16 && offsetof(QDDBHeader, seededBuildVersion) == 24 &&
              offsetof(QDDBHeader, sequenceNumber) == 104 && offsetof(QDDBHeader, creationTime) == 128);

uint64_t _QDDatabaseGetSequenceNumber(const QDDatabase& db);
void _QDDatabaseSetSequenceNumber(QDDatabase& db, uint64_t number);

// With the sequence number, the cache GUID names one state of one database.
UUID _QDDatabaseGetCacheGUID(const QDDatabase& db);
void _QDDatabaseResetCacheGUIDAndSequenceNumber(QDDatabase& db);
std::optional<Date> _QDDatabaseGetDateInitialized(const QDDatabase& db);

// Whether the database was seeded for the very system that is running.
bool _QDDatabaseGetIsSeeded(const QDDatabase& db);
void _QDDatabaseSetIsSeeded(QDDatabase& db, bool seeded);
std::string _QDDatabaseGetSeededSystemVersionString(const QDDatabase& db);
std::string _QDDatabaseGetSeededModelCodeString(const QDDatabase& db);

bool hasHeaderFlag(const QDDatabase& db, QDDBFlag flag);
void setHeaderFlags(QDDatabase& db, Flags<QDDBFlag> flags, bool on);

// Logs when the answer is yes.
bool _QDDatabaseGetIsSeedingIncomplete(const QDDatabase& db);
inline bool _QDDatabaseGetPrefsAreLoaded(const QDDatabase& db) { return hasHeaderFlag(db, QDDBFlag::PrefsAreLoaded); }
inline bool _QDDatabaseGetApplicationsChanged(const QDDatabase& db) {
  return hasHeaderFlag(db, QDDBFlag::ApplicationsChanged);
}
inline bool _QDDatabaseGetDocumentTypesChanged(const QDDatabase& db) {
  return hasHeaderFlag(db, QDDBFlag::DocumentTypesChanged);
}
inline bool _QDDatabaseGetURLTypesChanged(const QDDatabase& db) { return hasHeaderFlag(db, QDDBFlag::URLTypesChanged); }
inline bool _QDDatabaseGetTypeDeclarationsChanged(const QDDatabase& db) {
  return hasHeaderFlag(db, QDDBFlag::TypeDeclarationsChanged);
}

inline void _QDDatabaseSetIsSeedingIncomplete(QDDatabase& db, bool on) {
  setHeaderFlags(db, QDDBFlag::SeedingIncomplete, on);
}
inline void _QDDatabaseSetPrefsAreLoaded(QDDatabase& db, bool on) { setHeaderFlags(db, QDDBFlag::PrefsAreLoaded, on); }
inline void _QDDatabaseSetApplicationsChanged(QDDatabase& db, bool on) {
  setHeaderFlags(db, QDDBFlag::ApplicationsChanged, on);
}
inline void _QDDatabaseSetDocumentTypesChanged(QDDatabase& db, bool on) {
  setHeaderFlags(db, QDDBFlag::DocumentTypesChanged, on);
}
inline void _QDDatabaseSetURLTypesChanged(QDDatabase& db, bool on) {
  setHeaderFlags(db, QDDBFlag::URLTypesChanged, on);
}
inline void _QDDatabaseSetTypeDeclarationsChanged(QDDatabase& db, bool on) {
  setHeaderFlags(db, QDDBFlag::TypeDeclarationsChanged, on);
}

}  // namespace quodra
