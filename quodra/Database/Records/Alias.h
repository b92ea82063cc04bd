// Every location that the database keeps is a bookmark in a unit of the Alias table, owned by the one record that names
// it. Readers and writers as in QDDatabase.h.
#pragma once

#include <quodra/Database/QDDatabase.h>
#include <quodra/Platform/Values/Data.h>

namespace quodra {

Result<AliasUnit> _QDAliasAdd(QDDatabase& db, ByteView bookmark);
Result<AliasUnit> _QDAliasAddNode(QDDatabase& db, const FSNode& node);
Result<AliasUnit> _QDAliasAddURL(QDDatabase& db, const URL& url);
// Accepts the zero unit.
void _QDAliasRemove(QDDatabase& db, AliasUnit unit);

std::optional<Data> _QDAliasCopy(const QDDatabase& db, AliasUnit unit);

// Succeeds when the bookmark leads to `node`; otherwise AliasMismatch, or AliasUnreadable for a missing unit.
Result<> _QDAliasCompareToNode(const QDDatabase& db, AliasUnit unit, const FSNode& node);

// Both only compare stored bytes, so they are cheap enough for a scan.
bool aliasHasBookmark(const QDDatabase& db, AliasUnit unit, ByteView bookmark);
bool aliasHasPath(const QDDatabase& db, AliasUnit unit, std::string_view path);

// Neither looks whether the file is still there.
Result<std::string> _QDAliasCopyPath(const QDDatabase& db, AliasUnit unit);
Result<FSNode> _QDAliasCopyResolvedNode(const QDDatabase& db, AliasUnit unit);
// Nor does this, so the caller says whether it is a directory. Nothing for the zero unit.
std::optional<URL> urlOfAlias(const QDDatabase& db, AliasUnit unit, bool isDirectory = true);

// The path, or "#".
std::string _QDAliasCopyShortDescription(const QDDatabase& db, AliasUnit unit);

}  // namespace quodra
