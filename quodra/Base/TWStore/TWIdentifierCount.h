// How many identifiers a table has issued, for sizing what is kept beside a store. Readers as in TWStore.h.
#pragma once

#include <cstdint>

#include <quodra/Base/TWStore/Identifiers.h>

namespace quodra {

class _TWStore;

// At least the count of the table's units, since identifiers are never reused; unlike that count it takes no
// enumeration. 0 when there is no such table.
uint32_t TWStoreGetIdentifierCount(const _TWStore& store, TableID table);

}  // namespace quodra
