// The service through which clients change the database. No sandboxed application can reach it. Its handlers run side
// by side on a queue of their own, and hand their work to the IO queue or to a barrier of the access queue.
#pragma once

#include <quodra/Server/Services/Client.h>

namespace quodra {

void acceptModifyClient(const std::shared_ptr<Connection>& connection);

}  // namespace quodra
