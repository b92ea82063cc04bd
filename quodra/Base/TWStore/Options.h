// What callers can ask of collecting, validating and saving a store.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

#include <quodra/Platform/Core/Flags.h>

namespace quodra {

enum class TWStoreCollect : uint32_t {
  Forced = 1,     // even when there is little to gain
  Thorough = 2,   // also to balance identifier caches; a large copy is built in a temporary file
  Amortized = 4,  // for a caller that asks after every change: only once the garbage is a third of the store
  Filling = 8,    // the same, for one that fills a new store and then saves it: once the garbage is half of it
  Checked = 16,   // only a store that passes validation with unit checks, checked in the walk that measures the copy
};
QD_FLAGS(TWStoreCollect);
using _TWStoreGarbageCollectionOptions = Flags<TWStoreCollect>;

enum class TWStoreValidation : uint32_t {
  PrintProblems = 1,  // on standard error
  CheckUnits = 2,     // every identifier cache and every unit; without this any store passes
};
QD_FLAGS(TWStoreValidation);
using TWStoreValidationOptions = Flags<TWStoreValidation>;

// Set on a store file once it is written. Linux has no data-protection classes, so there is none to choose.
struct TWStoreResourceValues {
  std::optional<mode_t> permissions;  // 0600 without it
};

}  // namespace quodra
