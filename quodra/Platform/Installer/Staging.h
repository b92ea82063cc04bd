// Turning a received package into what is swapped in: a bundle container, or the folder of a parallel placeholder.
// The caller holds the application's lock.
#pragma once

#include <quodra/Platform/Installer/Package.h>

namespace quodra {

// Each completes `staged`, which holds the package's copy, for its place in or at `container`, and answers the items
// as the registry is to see them. `extras` are added to the record of the application or placeholder.

// Adds the records, the profiles and the store's metadata, and makes the data containers that are missing.
Result<Array> stageContainer(const Package& package, const Dictionary& extras, const std::string& staged,
                             const std::string& container);

// The installed application keeps its plug-ins, its rights and its data.
Result<Array> stageParallelPlaceholder(const Package& package, const Dictionary& extras, const std::string& staged,
                                       const std::string& container);

}  // namespace quodra
