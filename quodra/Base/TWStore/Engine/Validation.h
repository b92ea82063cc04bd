// A walk over a whole store that reports what is inconsistent. It only reads.
#pragma once

#include <functional>
#include <string>

#include <quodra/Base/TWStore/Engine/Store.h>

namespace quodra::TWStore2 {

// False when `checkUnits` is set and an identifier cache or a unit is unsound. A table that has used up its
// identifiers is reported, but is sound.
bool Validate(const Store& store, bool checkUnits, const std::function<void(const std::string& problem)>& report);

}  // namespace quodra::TWStore2
