// Collection: a compact copy of a store with just its live tables and units, under the same identifiers, and with
// identifier caches fitted to them. Threads as for Store.
#pragma once

#include <memory>
#include <optional>

#include <quodra/Base/TWStore/Engine/PendingFile.h>
#include <quodra/Base/TWStore/Engine/Store.h>
#include <quodra/Base/TWStore/Options.h>

namespace quodra::TWStore2::GarbageCollection {

struct Copy {
  std::unique_ptr<Store> store;
  // When the copy was built in a temporary file: that file, complete and on disk. The store does not need its name.
  std::optional<PendingFile> file;
};

bool IsNeeded(const Store& store, _TWStoreGarbageCollectionOptions options);

// Fails with CollectionNotNeeded, OutOfSpace, ValidationFailed (only when checked), or the POSIX error of finishing
// the temporary file.
Result<Copy> CopyAndCollect(const Store& store, _TWStoreGarbageCollectionOptions options);

// True also when none was needed. A failure leaves the store untouched.
bool Collect(Store& store, _TWStoreGarbageCollectionOptions options);

}  // namespace quodra::TWStore2::GarbageCollection
