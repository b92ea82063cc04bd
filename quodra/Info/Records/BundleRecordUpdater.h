// Changes one application's record in place when the installer has new metadata for it. An updater holds a context, so
// make and use it inside one writer, as in QDDatabase.h. Nothing is written before updateBundleRecord().
#pragma once

#include <quodra/Database/Session/Context.h>
#include <quodra/Info/Records/RecordBuilder.h>

namespace quodra {

class QDBundleRecordUpdater {
 public:
  // Looks for the installed application of exactly this identifier, or else for its placeholder alone.
  explicit QDBundleRecordUpdater(std::string bundleIdentifier, bool preferPlaceholder = false);

  const std::string& bundleIdentifier() const { return _bundleIdentifier; }

  // The store's names and numbers are cleared when they are missing; the purchaser, the rating and flags are not.
  void parseMelotraMetadata(const Dictionary& metadata);
  void parsePlaceholderMetadata(const Dictionary& metadata);

  // Advances the sequence number, writes and commits. UnitNotFound when there is no such application. After a failure
  // the record is as it was.
  Result<> updateBundleRecord();

 private:
  const std::string _bundleIdentifier;
  const Result<QDContext> _context;
  BundleUnit _bundleID;
  QDBundleData _bundleData;

  // What is to replace the record's own.
  PendingStrings _newStrings;
  std::optional<Dictionary> _newRarities;
};

}  // namespace quodra
