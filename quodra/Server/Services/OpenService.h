// The service through which clients open things, or ask whether they could. Its handlers run side by side, as readers
// on the access queue.
#pragma once

#include <quodra/Server/Services/Client.h>

namespace quodra {

void acceptOpenClient(const std::shared_ptr<Connection>& connection);

}  // namespace quodra
