// The database as text, for diagnosis. Nothing is changed. The functions that take a path open what they show, and any
// thread may call them; without a path they show the current user's database. The others are readers.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include <quodra/Base/TWStore/Identifiers.h>
#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Core/Export.h>

namespace quodra {

// A check of the store and of the references between its tables, the header, and every record. Prints nothing when
// the database cannot be opened.
QD_EXPORT void _QDDisplayData(FILE* stream, const std::optional<std::string>& path = std::nullopt);

// The store file's tables and units, with their bytes. ValidationFailed for a file that is not sound.
QD_EXPORT Result<> _QDDisplayRawStoreData(FILE* stream, const std::optional<std::string>& path = std::nullopt);
// The bytes of one unit as they are, or UnitNotFound.
QD_EXPORT Result<> _QDDisplayRawStoreUnit(FILE* stream, const std::optional<std::string>& path, TableID table,
                                          UnitID unit);

}  // namespace quodra
