// The content type of a file. Readers, as in QDDatabase.h.
#pragma once

#include <quodra/Database/Types/TypeLookup.h>

namespace quodra {

// Declared or dynamic.
Result<std::string> _GXTypeGetHYStringIdentifierForNode(QDContext& context, const FSNode& node);

// NotFound when the type is not declared.
Result<FoundType> _GXTypeGetIdentifierForNode(QDContext& context, const FSNode& node);

}  // namespace quodra
