// The icon names of a claim or a type. Readers and writers as in QDDatabase.h.
#pragma once

#include <quodra/Database/QDDatabase.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

// Packed from the first slot; the first zero reference ends the list.
using IconFiles = std::array<StringRef, 8>;

// The first eight names of `list` when that is an array, even an empty one; otherwise the name `single`.
[[nodiscard]] IconFiles createIconFiles(QDDatabase& db, const Value& list, const Value& single);
void releaseIconFiles(QDDatabase& db, IconFiles icons);
std::vector<std::string> copyIconFiles(const QDDatabase& db, const IconFiles& icons);

}  // namespace quodra
