// The service that tells an application its device identifiers, and lets entitled callers ask for those of others or
// clear them. It does not wait for seeding.
#pragma once

#include <quodra/Server/Services/Client.h>

namespace quodra {

void acceptDeviceIdentifierClient(const std::shared_ptr<Connection>& connection);

}  // namespace quodra
