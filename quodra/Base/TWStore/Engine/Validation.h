// A walk over a whole store that reports what is inconsistent. It only reads.
#pragma once

#include <functional>
#include <string>

#include <quodra/Base/TWStore/Engine/Store.h>

namespace quodra::TWStore2 {

using ProblemReport = std::function<void(const std::string& problem)>;

// False when `checkUnits` is set and an identifier cache or a unit is unsound. A table that has used up its
// identifiers is reported, but is sound.
bool Validate(const Store& store, bool checkUnits, const ProblemReport& report);

struct TableSoundness {
  bool cache = true;
  bool units = true;

  explicit operator bool() const { return cache && units; }
};

// What Validate checks of one table: its identifier cache and every unit that the cache names. Each sound unit is
// visited, in the cache's order, so that a walk that needs the units anyway checks them on the way. A table without a
// cache has no units; one whose cache is unsound has its units neither checked nor visited.
TableSoundness ValidateTable(const Store& store, const Table& table, const ProblemReport& report,
                             Visitor<const Unit&> visit);

}  // namespace quodra::TWStore2
