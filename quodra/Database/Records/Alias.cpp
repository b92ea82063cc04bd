/*
 * Keeps file locations as bookmark bytes in units of the alias table and gives them back as bytes,
 * paths, nodes or URLs. Adding goes from URL to node to bookmark, and an error at any step is
 * passed on before anything is stored. Reading goes through one lookup, whose callers differ in
 * how they treat a missing unit: some answer for it themselves, others hand empty bytes to FSNode
 * and return what it says.
 */
#include <quodra/Base/FSNode/AliasMatching.h>
#include <quodra/Database/Records/Alias.h>

namespace quodra {
namespace {

// No bookmark that the registry makes comes near this.
constexpr size_t kLargestPlausibleAlias = 8192;

std::optional<ByteView> findBookmark(const QDDatabase& db, AliasUnit unit) {
  return TWStoreGetUnit(db.store(), db.schema().aliasTable, unit);
}

}  // namespace

Result<AliasUnit> _QDAliasAdd(QDDatabase& db, ByteView bookmark) {
  const AliasUnit unit(TWStoreAllocUnitWithData(db.store(), db.schema().aliasTable, bookmark));
  // The zero unit is how a failed allocation shows, so it is turned into an error before a record
  // can name it.
  if (!unit) return fail(Status::OutOfSpace);
  return unit;
}

Result<AliasUnit> _QDAliasAddNode(QDDatabase& db, const FSNode& node) {
  const Bytes bookmark = QD_TRY(node.bookmarkData());
  return _QDAliasAdd(db, bookmark);
}

Result<AliasUnit> _QDAliasAddURL(QDDatabase& db, const URL& url) {
  const FSNode node = QD_TRY(FSNode::createWithURL(url));
  return _QDAliasAddNode(db, node);
}

void _QDAliasRemove(QDDatabase& db, AliasUnit unit) {
  if (unit) TWStoreFreeUnit(db.store(), db.schema().aliasTable, unit);
}

std::optional<Data> _QDAliasCopy(const QDDatabase& db, AliasUnit unit) {
  const std::optional<ByteView> bookmark = findBookmark(db, unit);
  if (!bookmark) return std::nullopt;
  // An oversized bookmark is only reported, and is still returned below. 8192 bytes pass silently,
  // 8193 do not.
  if (bookmark->size() > kLargestPlausibleAlias) {
    std::fprintf(stderr, "Quodra: bad alias at %p, size %ld too big\n", static_cast<const void*>(bookmark->data()),
                 static_cast<long>(bookmark->size()));
  }
  // Copied, so that the caller may keep the bytes across a write to the store.
  return Data::copy(*bookmark);
}

Result<> _QDAliasCompareToNode(const QDDatabase& db, AliasUnit unit, const FSNode& node) {
  const std::optional<ByteView> bookmark = findBookmark(db, unit);
  if (!bookmark) return fail(Status::AliasUnreadable);
  if (!_QDAliasMatchesNode(*bookmark, node)) return fail(Status::AliasMismatch);
  return {};
}

bool aliasHasBookmark(const QDDatabase& db, AliasUnit unit, ByteView bookmark) {
  const std::optional<ByteView> stored = findBookmark(db, unit);
  // A missing unit equals nothing, not even an empty bookmark.
  return stored && FSNode::compareBookmarkData(*stored, bookmark) == 0;
}

bool aliasHasPath(const QDDatabase& db, AliasUnit unit, std::string_view path) {
  return aliasHasBookmark(db, unit, asBytes(path));  // A bookmark is its path.
}

Result<std::string> _QDAliasCopyPath(const QDDatabase& db, AliasUnit unit) {
  return FSNode::pathForBookmarkData(findBookmark(db, unit).value_or(ByteView()));
}

Result<FSNode> _QDAliasCopyResolvedNode(const QDDatabase& db, AliasUnit unit) {
  return FSNode::createByResolvingBookmarkData(findBookmark(db, unit).value_or(ByteView()));
}

std::optional<URL> urlOfAlias(const QDDatabase& db, AliasUnit unit, bool isDirectory) {
  if (!unit) return std::nullopt;
  const Result<std::string> path = _QDAliasCopyPath(db, unit);
  // The error is dropped here, so a path that cannot be had looks the same to the caller as the
  // zero unit.
  return path ? std::optional(URL::file(*path, isDirectory)) : std::nullopt;
}

std::string _QDAliasCopyShortDescription(const QDDatabase& db, AliasUnit unit) {
  return _QDAliasCopyPath(db, unit).value_or("#");
}

}  // namespace quodra
