// Store files: the used bytes of an image, padded with zeros to whole pages. Threads as for Store.
#pragma once

#include <memory>

#include <quodra/Base/TWStore/Engine/Store.h>
#include <quodra/Base/TWStore/Options.h>
#include <quodra/Platform/Values/URL.h>

namespace quodra::TWStore2 {

// The store is a copy, so nothing that later happens to the file can affect it.
Result<std::unique_ptr<Store>> CreateWithContentsOfURL(const URL& url);

Result<> writeToURL(const Store& store, const URL& url, const TWStoreResourceValues& resourceValues,
                    _TWStoreGarbageCollectionOptions options);

}  // namespace quodra::TWStore2
