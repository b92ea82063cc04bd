// The installation service: it checks who asks to install or uninstall, and hands the request to the install queues.
#pragma once

#include <quodra/Server/Installation/InstallRequest.h>

namespace quodra {

void acceptInstallationClient(const std::shared_ptr<Connection>& connection);

// The modify service takes the same two messages.
void addInstallationMessages(ClientInterface& interface);

}  // namespace quodra
