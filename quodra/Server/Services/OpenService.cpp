#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Server/Services/OpenService.h>
#include <quodra/Workspace/URLs/Messages.h>
#include <quodra/Workspace/URLs/QDCanOpenURLManager.h>

namespace quodra {
namespace {

Result<> canOpenURL(_QDDClient& client, const URL& url, bool publicSchemes, bool privateSchemes) {
  SchemeKinds kinds;
  if (publicSchemes) kinds |= SchemeKind::Public;
  if (privateSchemes) kinds |= SchemeKind::Private;
  return _QDCanOpenURLManager::sharedManager().canOpenURL(url, kinds, client.peer());
}

}  // namespace

void acceptOpenClient(const std::shared_ptr<Connection>& connection) {
  static const auto& interface = *new ClientInterface(ClientInterface().on(messages::canOpenURL, canOpenURL));
  serveClient(connection, interface, *_QDDatabaseGetAccessQueue());
}

}  // namespace quodra
