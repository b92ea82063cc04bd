// Changing an application's record without reading its bundle again. A writer, as in Database/QDDatabase.h.
#pragma once

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

// Placeholder metadata goes to the placeholder's record. With no metadata at all, the record only gets a new sequence
// number. The change is committed and will be saved.
Result<> _QDServer_UpdateDatabaseWithInfo(const std::string& identifier,
                                          const std::optional<Dictionary>& storeMetadata = std::nullopt,
                                          const std::optional<Dictionary>& placeholderMetadata = std::nullopt);

}  // namespace quodra
