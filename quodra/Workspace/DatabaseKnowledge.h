// Names the present state of the database, for a caller that wants to notice when it changes. Any thread.
#pragma once

#include <cstdint>
#include <optional>

#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Values/UUID.h>

namespace quodra {

struct DatabaseKnowledge {
  std::optional<UUID> cacheGUID;           // Changes when the database is rebuilt.
  std::optional<uint64_t> sequenceNumber;  // Grows with each registration; nothing before the first.
};

// A process that may not map the database asks the daemon. Both parts are nothing when there is no answer.
QD_EXPORT DatabaseKnowledge currentDatabaseKnowledge();

}  // namespace quodra
