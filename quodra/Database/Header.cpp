/*
 * Reads and changes the one header record that holds the database's seeding state, flags and
 * history. Nothing is cached: a query reads a fresh copy through readHeader, and a change goes
 * through changeHeader, which reads the whole header, alters the copy and writes all of it back.
 * Because the read and the write are separate steps, changes must not overlap, or the later write
 * undoes the earlier one.
 */
#include <quodra/Base/Defaults.h>
#include <quodra/Base/Logs.h>
#include <quodra/Base/TypeIdentifiers/DeviceModel.h>
#include <quodra/Database/Header.h>
#include <quodra/Platform/Text/Strings.h>

namespace quodra {
namespace {

template <size_t Size>
void setText(std::array<char, Size>& field, std::string_view text) {
  // Clearing first leaves no tail of a longer old text. One byte stays zero as the end, so the
  // 16-byte build field keeps at most 15 characters.
  field.fill('\0');
  text.copy(field.data(), Size - 1);
}

template <size_t Size>
std::string_view textOf(const std::array<char, Size>& field) {
  // The length is bounded by the field, so a stored text without a closing zero cannot run past
  // it. The view is good only while the header lives.
  return {field.data(), ::strnlen(field.data(), Size)};
}

// The number and the GUID change together: restarting at 0 under the old GUID would repeat pairs
// that already named other states.
void beginNewHistory(QDDBHeader& header) {
  header.sequenceNumber = 0;
  header.cacheGUID = UUID::random();
  header.creationTime = static_cast<int64_t>(Date::now().unixTime());
}

QDDBHeader readHeader(const QDDatabase& db) {
  const std::optional<ByteView> bytes = TWStoreGetHeader(db.store(), db.schema().headerTable);
  // A record of any other size counts as unreadable. The zeros returned instead read as not
  // seeded, no flags set and no creation date.
  if (bytes && bytes->size() == sizeof(QDDBHeader)) return *recordIn<QDDBHeader>(bytes);
  QD_LOG_NOTICE(kDefaultLog, "Failed to read DB header, generating new one");
  return {};
}

// The header's size was checked when the database was opened, so the write has nothing to fail on.
template <class Change>
void changeHeader(QDDatabase& db, Change change) {
  // When the header cannot be read, the change is applied to zeros, so the other fields are
  // written back as zeros too.
  QDDBHeader header = readHeader(db);
  change(header);
  TWStoreWriteToHeader(db.store(), db.schema().headerTable, 0, bytesOf(header)).ignore();
}

}  // namespace

void QDDBHeader::reset() {
  *this = {.schemaVersion = _QDDefaults::currentSchemaVersion(), .headerSize = sizeof *this};
  // Must follow the assignment, which puts every field it does not name back to its default and
  // would wipe the new GUID and time.
  beginNewHistory(*this);
}

std::string QDDBHeader::GetCurrentBuildVersion() { return _QDGetCurrentSystemBuildVersionString().value_or(""); }
std::string QDDBHeader::GetCurrentModelCode() { return join(_QDCopyModelCodesForCurrentDevice(), "/"); }

void QDDBHeader::setBuildVersion(std::string_view build) { setText(seededBuildVersion, build); }
void QDDBHeader::setModelCode(std::string_view codes) { setText(seededModelCodes, codes); }
std::string_view QDDBHeader::getBuildVersion() const { return textOf(seededBuildVersion); }
std::string_view QDDBHeader::getModelCode() const { return textOf(seededModelCodes); }

uint64_t _QDDatabaseGetSequenceNumber(const QDDatabase& db) { return readHeader(db).sequenceNumber; }

void _QDDatabaseSetSequenceNumber(QDDatabase& db, uint64_t number) {
  changeHeader(db, [&](QDDBHeader& header) { header.sequenceNumber = number; });
}

UUID _QDDatabaseGetCacheGUID(const QDDatabase& db) { return readHeader(db).cacheGUID; }

void _QDDatabaseResetCacheGUIDAndSequenceNumber(QDDatabase& db) { changeHeader(db, beginNewHistory); }

std::optional<Date> _QDDatabaseGetDateInitialized(const QDDatabase& db) {
  const int64_t time = readHeader(db).creationTime;
  // Zero means that no time was recorded, and is not passed off as a date in 1970.
  if (time == 0) return std::nullopt;
  return Date::fromUnixTime(static_cast<double>(time));
}

bool _QDDatabaseGetIsSeeded(const QDDatabase& db) {
  const QDDBHeader header = readHeader(db);
  const std::string runningBuild = QDDBHeader::GetCurrentBuildVersion();
  // An empty running build would equal the empty text of an unseeded header, so it has to be
  // turned away before the comparison.
  if (runningBuild.empty()) {
    QD_LOG_NOTICE(kDefaultLog, "Could not get OS build version.");
    return false;
  }
  // Only as much of the build as the header can hold.
  if (header.getBuildVersion() != std::string_view(runningBuild).substr(0, header.seededBuildVersion.size() - 1)) {
    // An empty stored build just means that the database was never seeded or was marked unseeded,
    // which is no mismatch to log.
    if (!header.getBuildVersion().empty()) {
      QD_LOG_NOTICE(kDefaultLog, "Local database thinks system build version is %s, but the OS really is %s.",
                    header.getBuildVersion(), runningBuild);
    }
    return false;
  }
  const QDVersionNumber runningVersion = _QDVersionNumberGetCurrentSystemVersion();
  if (header.seededSystemVersion != runningVersion) {
    QD_LOG_NOTICE(kDefaultLog, "Local database thinks system version is %@, but the OS really is %@.",
                  _QDVersionNumberCopyStringRepresentation(header.seededSystemVersion),
                  _QDVersionNumberCopyStringRepresentation(runningVersion));
    return false;
  }
  return true;
}

void _QDDatabaseSetIsSeeded(QDDatabase& db, bool seeded) {
  // All three values go out in one write. Unseeding empties the build, which is enough for
  // _QDDatabaseGetIsSeeded to say no; the flags, GUID and sequence number stay as they are.
  changeHeader(db, [&](QDDBHeader& header) {
    header.seededSystemVersion = seeded ? _QDVersionNumberGetCurrentSystemVersion() : kQDVersionNumberNull;
    header.setBuildVersion(seeded ? QDDBHeader::GetCurrentBuildVersion() : "");
    header.setModelCode(seeded ? QDDBHeader::GetCurrentModelCode() : "");
  });
}

std::string _QDDatabaseGetSeededSystemVersionString(const QDDatabase& db) {
  const QDDBHeader header = readHeader(db);
  return format("%@ (%s)", _QDVersionNumberCopyStringRepresentation(header.seededSystemVersion).value_or("?"),
                header.getBuildVersion());
}

std::string _QDDatabaseGetSeededModelCodeString(const QDDatabase& db) {
  const QDDBHeader header = readHeader(db);
  // Copied into a string because the view points into the local header, which is gone after the
  // return.
  return std::string(header.getModelCode().empty() ? "?" : header.getModelCode());
}

bool hasHeaderFlag(const QDDatabase& db, QDDBFlag flag) { return readHeader(db).flags.has(flag); }

void setHeaderFlags(QDDatabase& db, Flags<QDDBFlag> flags, bool on) {
  changeHeader(db, [&](QDDBHeader& header) { header.flags.set(flags, on); });
}

bool _QDDatabaseGetIsSeedingIncomplete(const QDDatabase& db) {
  const bool incomplete = hasHeaderFlag(db, QDDBFlag::SeedingIncomplete);
  if (incomplete) QD_LOG_ERROR(kDefaultLog, "Database seeding is incomplete, need to rebuild");
  return incomplete;
}

}  // namespace quodra
