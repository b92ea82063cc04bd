// The service that answers questions: it hands a snapshot to a client that may map the database, and resolves the
// queries of one that may not. Its handlers run side by side, as readers on the access queue.
#pragma once

#include <quodra/Server/Services/Client.h>

namespace quodra {

void acceptReadClient(const std::shared_ptr<Connection>& connection);

}  // namespace quodra
