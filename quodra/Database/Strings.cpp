/*
 * Turns text, four-byte codes and lists of strings into references in a database's store, and
 * back. The creating and the looking-up functions share one folding step, so a key is found under
 * the spelling it was stored with, provided both pass the same Fold. Every reference that creation
 * returns carries a count; an array takes over those of its strings and gives them back when it is
 * disposed of.
 */
#include <algorithm>

#include <quodra/Database/Strings.h>
#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {
namespace {

// Calls `use` with the text as the store spells it. Most keys are in lower case already, and are not copied;
// the others are folded on the stack if they fit.
template <class Use>
StringRef withStoredSpelling(std::string_view text, Fold fold, Use use) {
  // The spelling may live on this stack frame, so `use` must not keep the view after it returns.
  if (fold == Fold::No || !hasASCIIUppercase(text)) return use(text);
  std::array<char, 256> folded;
  // A text of 256 bytes still fits the buffer; one of 257 is folded in an allocated string.
  if (text.size() > folded.size()) return use(asciiLowercased(text));
  std::transform(text.begin(), text.end(), folded.begin(), [](char c) { return asciiLowercased(c); });
  return use(std::string_view(folded.data(), text.size()));
}

}  // namespace

StringRef _QDDatabaseCreateStringForRBString(QDDatabase& db, std::string_view text, Fold fold) {
  return withStoredSpelling(text, fold, [&](std::string_view spelling) {
    return TWCopyStringForCharacters(db.store(), db.schema().strings, spelling);
  });
}

StringRef _QDDatabaseGetStringForRBString(const QDDatabase& db, std::string_view text, Fold fold) {
  return withStoredSpelling(text, fold, [&](std::string_view spelling) {
    return TWGetStringForCharacters(db.store(), db.schema().strings, spelling);
  });
}

StringRef _QDDatabaseCreateStringForOSType(QDDatabase& db, OSType code) {
  // Not folded, so codes that differ only in case stay different strings.
  return _QDDatabaseCreateStringForRBString(db, tagForOSType(code), Fold::No);
}

StringRef _QDDatabaseGetStringForOSType(const QDDatabase& db, OSType code) {
  return _QDDatabaseGetStringForRBString(db, tagForOSType(code), Fold::No);
}

OSType _QDDatabaseGetOSTypeFromString(const QDDatabase& db, StringRef string) {
  return _QDGetRawOSTypeForPossibleString(copyString(db, string));
}

std::vector<std::string> _QDDatabaseGetStringArray(const QDDatabase& db, ArrayID array) {
  std::vector<std::string> strings;
  for (const StringRef reference : arrayValues<StringRef>(db, array)) {
    if (auto string = copyString(db, reference)) strings.push_back(std::move(*string));
  }
  return strings;
}

Result<ArrayID> createStringArray(QDDatabase& db, std::span<const std::string> strings, Fold fold) {
  std::vector<StringRef> references;
  for (const std::string& string : strings) {
    if (!string.empty()) references.push_back(_QDDatabaseCreateStringForRBString(db, string, fold));
  }
  // Empty strings were skipped above because they too yield the zero reference; here a zero can
  // therefore only mean that a string was not stored. {"a", "", "b"} gives two references, and the
  // array is made if both are set.
  const bool allStored = std::find(references.begin(), references.end(), StringRef()) == references.end();
  Result<ArrayID> array =
      allStored ? TWArrayCreate(db.store(), db.schema().arrays, references) : fail(Status::OutOfSpace);
  if (!array) {
    // No array took over the counts, so they are given back one for each place; a string listed
    // twice was counted twice.
    for (const StringRef reference : references) releaseString(db, reference);
  }
  return array;
}

void disposeStringArray(QDDatabase& db, ArrayID array) {
  if (!array) return;
  // The references are read from the array, so it is freed last. They are copied first because
  // releasing writes to the store that a view would point into.
  for (const StringRef reference : copyArrayValues<StringRef>(db, array)) releaseString(db, reference);
  TWArrayDispose(db.store(), db.schema().arrays, array);
}

}  // namespace quodra
