// Strings and arrays in a database's store. Readers and writers as in QDDatabase.h.
#pragma once

#include <quodra/Base/Text/OSType.h>
#include <quodra/Database/QDDatabase.h>

namespace quodra {

// Adds the string, or one more count of it, which the caller owns. None for the empty string and on failure.
[[nodiscard]] StringRef _QDDatabaseCreateStringForRBString(QDDatabase& db, std::string_view text, Fold fold);
// Never adds. A string of up to four bytes always has a reference, so only a binding shows that it is known.
StringRef _QDDatabaseGetStringForRBString(const QDDatabase& db, std::string_view text, Fold fold);

[[nodiscard]] StringRef _QDDatabaseCreateStringForOSType(QDDatabase& db, OSType code);
StringRef _QDDatabaseGetStringForOSType(const QDDatabase& db, OSType code);
OSType _QDDatabaseGetOSTypeFromString(const QDDatabase& db, StringRef string);

inline StringCharacters stringCharacters(const QDDatabase& db, StringRef string) {
  return TWStringGetCharactersPtr(db.store(), db.schema().strings, string);
}
// Nothing for the zero reference.
inline std::optional<std::string> copyString(const QDDatabase& db, StringRef string) {
  return TWStringCopyRBString(db.store(), db.schema().strings, string);
}
inline void retainString(QDDatabase& db, StringRef string) { TWStringRetain(db.store(), db.schema().strings, string); }
inline void releaseString(QDDatabase& db, StringRef string) {
  TWStringRelease(db.store(), db.schema().strings, string);
}

// A view into the image; empty for the zero array.
template <StoredWord Word>
std::span<const Word> arrayValues(const QDDatabase& db, ArrayID array) {
  return TWArrayGetValues<Word>(db.store(), db.schema().arrays, array);
}
// For a loop that writes.
template <StoredWord Word>
std::vector<Word> copyArrayValues(const QDDatabase& db, ArrayID array) {
  const std::span<const Word> values = arrayValues<Word>(db, array);
  return {values.begin(), values.end()};
}

// The strings of an array of references, without those that cannot be had.
std::vector<std::string> _QDDatabaseGetStringArray(const QDDatabase& db, ArrayID array);
// An array that owns a count of each string; empty strings are left out. A failure leaves nothing behind.
Result<ArrayID> createStringArray(QDDatabase& db, std::span<const std::string> strings, Fold fold);
// Releases the strings and frees the array. Accepts the zero array.
void disposeStringArray(QDDatabase& db, ArrayID array);

}  // namespace quodra
