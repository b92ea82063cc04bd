// Sets of types, closed under conformance, and the tags that they carry. These read the records themselves: they are
// readers, as in QDDatabase.h.
#pragma once

#include <set>

#include <quodra/Base/Text/CaseInsensitive.h>
#include <quodra/Database/QDDatabase.h>

namespace quodra {

using TypeSet = CaseInsensitiveSet;

// The types with all their ancestors, and with all their descendants. A dynamic type is replaced by its parents, and
// one that is not declared stays as it is.
TypeSet _GXTypeSetCopyConformsToTypeSet(const QDDatabase& db, const TypeSet& types);
TypeSet _GXTypeSetCopyConformingTypeSet(const QDDatabase& db, const TypeSet& types);

// Their tags of one class. Where the class ignores case, tags that differ in nothing else count once.
std::set<std::string> _GXTypeSetCopyTagSet(const QDDatabase& db, const TypeSet& types, std::string_view tagClass);

}  // namespace quodra
