// A placeholder stands for an application whose bundle is absent: it has the information property list, the store's
// metadata, the names, the icons, the entitlements and placeholders of the plug-ins, but no executable.
//
// Any thread may ask for one. The destination shows a whole placeholder or nothing, and failures are statuses.
#pragma once

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Installer/InstalledItems.h>
#include <quodra/Platform/Queues/Block.h>
#include <quodra/Platform/Values/URL.h>

namespace quodra {

// The source is an application or a plug-in, which need not be registered. `completion` runs on a queue of the
// library's; but at once, with BadParameter, unless both URLs are file URLs and there are no options.
void _QDWriteApplicationPlaceholderToURL(const URL& source, const URL& destination, uint32_t options,
                                         UniqueFunction<void(Result<>)> completion);

}  // namespace quodra
