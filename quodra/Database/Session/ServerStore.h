// How a client gets its snapshot. Any thread may ask; it blocks until the daemon has answered.
#pragma once

#include <quodra/Base/FSNode/FSNode.h>
#include <quodra/Base/TWStore/TWStore.h>

namespace quodra {

struct ServerStore {
  std::shared_ptr<_TWStore> store;
  FSNode node;  // The daemon's store file.
};

// Tries ten times, unless the sandbox keeps this process from the read service.
Result<ServerStore> _QDCopyServerStore();

}  // namespace quodra
