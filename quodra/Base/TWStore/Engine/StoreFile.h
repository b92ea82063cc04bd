// Store files: the used bytes of an image, padded with zeros to whole pages. Threads as for Store.
#pragma once

#include <memory>

#include <quodra/Base/TWStore/Engine/Store.h>
#include <quodra/Base/TWStore/Options.h>
#include <quodra/Platform/Files/SealedMemory.h>
#include <quodra/Platform/Values/URL.h>

namespace quodra::TWStore2 {

// A store on a copy of the file in sealed memory, so nothing that later happens to the file can affect it. The store
// maps that memory copy-on-write, with room to grow beyond it: until it changes, the process holds only the pages that
// it reads, and the memory is also the image to hand to others.
struct LoadedStore {
  std::unique_ptr<Store> store;
  SealedMemory image;
};
Result<LoadedStore> CreateWithContentsOfURL(const URL& url);

Result<> writeToURL(const Store& store, const URL& url, const TWStoreResourceValues& resourceValues,
                    _TWStoreGarbageCollectionOptions options);

}  // namespace quodra::TWStore2
