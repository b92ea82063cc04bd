#include <quodra/Base/Logs.h>
#include <quodra/Base/Services/Service.h>
#include <quodra/Server/Installation/InstallationService.h>
#include <quodra/Server/Progress/QDInstallProgressObserver.h>
#include <quodra/Server/Services/DeviceIdentifierService.h>
#include <quodra/Server/Services/Listeners.h>
#include <quodra/Server/Services/ModifyService.h>
#include <quodra/Server/Services/OpenService.h>
#include <quodra/Server/Services/ReadService.h>

namespace quodra {
namespace {

struct ServiceRow {
  _QDDService service;
  // No identity is checked here: the listener has applied the sandbox's rule, and each operation checks its own rights.
  void (*accept)(const std::shared_ptr<Connection>&);
  bool isOfferedInSyncBubble = true;
};

constexpr ServiceRow kServices[] = {
    {_QDDReadService, acceptReadClient},
    {.service = _QDDModifyService, .accept = acceptModifyClient, .isOfferedInSyncBubble = false},
    {_QDDOpenService, acceptOpenClient},
    {_QDDDeviceIdentifierService, acceptDeviceIdentifierClient},
    {{"_QDInstallProgressService", QDDConnectionType::InstallProgress}, acceptInstallProgressClient},
    {_QDInstallationService, acceptInstallationClient},
};

}  // namespace

Result<ServiceListeners> ServiceListeners::bindAll() {
  ServiceListeners bound;
  for (const ServiceRow& row : kServices) {
    if (!row.isOfferedInSyncBubble && _QDDefaults::sharedInstance().isInSyncBubble()) continue;
    Listener listener = QD_TRY(Listener::bind(row.service.serviceName()));
    bound._listeners.push_back({row.service.name, row.accept, std::move(listener)});
  }
  return bound;
}

void ServiceListeners::beginListeningWithAllServices() {
  std::string names;
  for (const Bound& bound : _listeners) names.append(names.empty() ? "" : ", ").append(bound.name);
  QD_LOG_NOTICE(kDefaultLog, "Starting services: %@", names);

  for (Bound& bound : _listeners) {
    bound.listener.resume([accept = bound.accept](const std::shared_ptr<Connection>& connection) {
      accept(connection);
      return true;
    });
  }
}

}  // namespace quodra
