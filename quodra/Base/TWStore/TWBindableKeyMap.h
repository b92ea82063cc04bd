// A map that also hands out its keys, from a counter in its header. Use the functions of TWMap.h for the values.
// Readers and writers as in TWStore.h.
#pragma once

#include <quodra/Base/TWStore/TWMap.h>

namespace quodra {

Result<> TWBindableKeyMapAddTable(_TWStore& store, std::string_view name);
Result<TWMap> TWBindableKeyMapInit(const _TWStore& store, std::string_view name);

// 0, 1, 2 and so on, starting again after 0xFFFFFFFB. Always 0 for a map without a counter.
uint32_t TWBindableKeyMapNextKey(_TWStore& store, const TWMap& map);

}  // namespace quodra
